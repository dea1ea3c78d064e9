/*
 * Decides whether a recognised text is kept, shortened or dropped, in steps that run from cheap to
 * thorough. Whole-text checks for stock phrases and for too few distinct characters come first.
 * The text is then split into words, repeated words and groups are collapsed, and what remains is
 * rejoined and measured for repetition. The ratio is taken last, so it judges only repeats that
 * the collapsing left behind.
 */
#include "stt/text_clean.hpp"

#include <array>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/log.hpp"
#include "core/unicode.hpp"

namespace rara::stt::text {

namespace {

constexpr std::string_view kTarget = "zuna_rara_lib::stt::text";

constexpr std::array<std::string_view, 9> kHallucinationPhrases = {
    "thank you for watching",
    "thanks for watching",
    "like and subscribe",
    "music playing",
    "applause",
    "laughter",
    "um um um",
    "uh uh uh",
    "ah ah ah",
};

constexpr std::size_t kMinDistinctChars = 4;
constexpr std::size_t kDistinctCheckMinBytes = 11;
constexpr std::size_t kMinWordsForSteps = 3;
constexpr std::size_t kMinWordsForRepeats = 4;
constexpr std::size_t kMaxGroupSize = 5;
constexpr float kMaxRepetitionRatio = 0.7f;

void log_meaningless(std::size_t bytes) {
  rara::log::debug(kTarget, "stt: dropped a meaningless chunk ({} chars)", bytes);
}

// Words between runs of Unicode white space, none empty.
std::vector<std::string_view> split_words(std::string_view text) {
  // The words are views into the caller's text, which must outlive them.
  std::vector<std::string_view> words;
  std::string_view rest = text;
  while (true) {
    rest = rara::unicode::trim_start(rest);
    if (rest.empty()) break;
    // The word ends where trimming the remainder would start removing.
    std::size_t end = 0;
    while (end < rest.size()) {
      const std::string_view tail = rest.substr(end);
      if (rara::unicode::trim_start(tail).size() != tail.size()) break;
      // Advance by one UTF-8 sequence (invalid bytes count as one).
      const unsigned char lead = static_cast<unsigned char>(rest[end]);
      std::size_t len = lead < 0x80    ? 1
                        : lead >= 0xF0 ? 4
                        : lead >= 0xE0 ? 3
                        : lead >= 0xC0 ? 2
                                       : 1;
      // The cap keeps a sequence cut off at the end of the text from stepping past it.
      end += std::min(len, rest.size() - end);
    }
    words.push_back(rest.substr(0, end));
    rest.remove_prefix(end);
  }
  return words;
}

std::size_t distinct_scalars(std::string_view text) {
  const std::u32string scalars = rara::unicode::to_u32(text);
  return std::unordered_set<char32_t>(scalars.begin(), scalars.end()).size();
}

std::vector<std::string_view> collapse_runs(const std::vector<std::string_view>& words) {
  std::vector<std::string_view> out;
  for (auto w : words) {
    // The comparison is exact, so "the the cat" becomes "the cat" while "No no" stays.
    if (out.empty() || out.back() != w) out.push_back(w);
  }
  return out;
}

// One left-to-right pass: a group of 2..5 words repeated at once is kept once.
std::vector<std::string_view> remove_phrase_repeats(const std::vector<std::string_view>& words) {
  std::vector<std::string_view> out;
  const std::size_t count = words.size();
  std::size_t i = 0;
  while (i < count) {
    const std::size_t remaining = count - i;
    std::size_t matched = 0;
    if (remaining >= kMinWordsForRepeats) {
      // Half the remaining words is the limit, so the second group never reads past the end. The
      // shortest matching group wins.
      const std::size_t max_k = std::min(remaining / 2, kMaxGroupSize);
      for (std::size_t k = 2; k <= max_k && matched == 0; ++k) {
        bool equal = true;
        for (std::size_t j = 0; j < k && equal; ++j) equal = words[i + j] == words[i + k + j];
        if (equal) matched = k;
      }
    }
    if (matched != 0) {
      out.insert(out.end(), words.begin() + static_cast<std::ptrdiff_t>(i),
                 words.begin() + static_cast<std::ptrdiff_t>(i + matched));
      // Both copies are skipped and the kept one is not compared again: "a b a b a b" becomes "a b
      // a b".
      i += 2 * matched;
    } else {
      out.push_back(words[i]);
      ++i;
    }
  }
  return out;
}

std::string join(const std::vector<std::string_view>& words) {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i != 0) out.push_back(' ');
    out.append(words[i]);
  }
  return out;
}

}  // namespace

std::string clean(std::string_view text) {
  if (text.empty()) return {};

  // The phrases are lower case, so the search needs a lowered copy; the result is built from the
  // original text.
  const std::string lowered = rara::unicode::to_lower_full(text);
  for (auto phrase : kHallucinationPhrases) {
    // A match anywhere, even inside a longer sentence, drops the whole text.
    if (lowered.find(phrase) != std::string::npos) {
      log_meaningless(text.size());
      return {};
    }
  }

  // The length counts bytes, the variety counts code points, blanks included. "ha ha ha ha" has 11
  // bytes but only three distinct characters, so it is dropped.
  if (text.size() >= kDistinctCheckMinBytes && distinct_scalars(text) < kMinDistinctChars) {
    log_meaningless(text.size());
    return {};
  }

  const auto words = split_words(text);
  // One or two words go back untouched, white space included; longer texts come out with single
  // blanks between words.
  if (words.size() < kMinWordsForSteps) return std::string(text);

  auto kept = collapse_runs(words);
  if (kept.size() >= kMinWordsForRepeats) kept = remove_phrase_repeats(kept);
  std::string joined = join(kept);

  const auto final_words = split_words(joined);
  if (final_words.size() < kMinWordsForRepeats) return joined;
  std::unordered_map<std::string, std::size_t> counts;
  for (auto w : final_words) ++counts[rara::unicode::to_lower_full(w)];
  // Every occurrence after a word's first counts as repeated, ignoring case.
  const std::size_t repeated = final_words.size() - counts.size();
  const float ratio = static_cast<float>(repeated) / static_cast<float>(final_words.size());
  // Ten words with two distinct ones give 0.8 and are dropped; with three distinct ones they give
  // 0.7, which is not above the limit, and stay.
  if (ratio > kMaxRepetitionRatio) {
    rara::log::debug(kTarget, "stt: dropped a repetition loop ({} chars)", joined.size());
    return {};
  }
  return joined;
}

}  // namespace rara::stt::text
