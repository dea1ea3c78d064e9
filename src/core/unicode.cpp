/*
 * Decodes, tests, trims, converts and escapes UTF-8 text. Most functions that read characters rest
 * on decode_at, which judges one sequence and says how many bytes to step over, either directly or
 * through for_each. Invalid input is therefore split the same way in decode_lossy, to_u32,
 * count_chars and escape_debug. ICU supplies the character properties and the full lower-casing.
 * No state is kept between calls, and the trimming and truncating functions return views into the
 * caller's text, which must outlive them.
 */
#include "core/unicode.hpp"

#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>

namespace rara::unicode {
namespace {

struct Decoded {
  char32_t cp;      // U+FFFD when invalid
  std::size_t len;  // bytes consumed: the char, or the maximal invalid subpart
  bool valid;
};

bool in(unsigned char b, unsigned char lo, unsigned char hi) { return b >= lo && b <= hi; }

// Decodes the sequence at s[i]. An invalid sequence consumes its maximal
// subpart: the longest prefix of a well-formed sequence, or one byte.
Decoded decode_at(std::string_view s, std::size_t i) {
  auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  char32_t cp;
  // C0 and C1 are left out because they could only start overlong forms of ASCII.
  if (in(b0, 0xC2, 0xDF)) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (in(b0, 0xE0, 0xEF)) {
    need = 2;
    cp = b0 & 0x0F;
    // E0 followed by 80 to 9F would be an overlong form of a code point below U+0800.
    if (b0 == 0xE0) lo = 0xA0;
    // ED followed by A0 or more would encode a surrogate: ED A0 80 would be U+D800.
    if (b0 == 0xED) hi = 0x9F;
  } else if (in(b0, 0xF0, 0xF4)) {
    need = 3;
    cp = b0 & 0x07;
    // F0 followed by less than 90 would be an overlong form of a code point below U+10000.
    if (b0 == 0xF0) lo = 0x90;
    // F4 followed by 90 or more would pass U+10FFFF.
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {0xFFFD, 1, false};
  }
  std::size_t k = 1;
  for (; k <= need; ++k) {
    // The text ends inside the sequence: a final E2 82 gives one invalid result of length 2.
    if (i + k >= s.size()) return {0xFFFD, k, false};
    auto b = static_cast<unsigned char>(s[i + k]);
    bool ok = k == 1 ? in(b, lo, hi) : in(b, 0x80, 0xBF);
    // The offending byte is not consumed, as it may start a character: E2 41 gives an invalid
    // result of length 1, then the letter A.
    if (!ok) return {0xFFFD, k, false};
    // Each continuation byte adds six bits: for C3 A9, 0x03 shifted left by six, with 0x29 added,
    // is U+00E9.
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, need + 1, true};
}

// Calls fn with the byte offset and the result for each sequence, valid or not. The loop ends
// because decode_at consumes at least one byte.
template <class Fn>
void for_each(std::string_view s, Fn&& fn) {
  for (std::size_t i = 0; i < s.size();) {
    Decoded d = decode_at(s, i);
    fn(i, d);
    i += d.len;
  }
}

}  // namespace

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2000:
    case 0x2001:
    case 0x2002:
    case 0x2003:
    case 0x2004:
    case 0x2005:
    case 0x2006:
    case 0x2007:
    case 0x2008:
    case 0x2009:
    case 0x200A:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return false;
  }
}

// The number categories are wider than the decimal digits: U+00BD, one half, passes, while an
// underscore does not.
bool is_alphanumeric(char32_t c) {
  auto cp = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
  auto type = u_charType(cp);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::string_view trim_start(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    Decoded d = decode_at(text, i);
    if (!d.valid || !is_white_space(d.cp)) break;
    i += d.len;
  }
  return text.substr(i);
}

// Scans forward, since sequences can only be judged from their first byte, and remembers where the
// last kept one ended. For "a b" plus two spaces, end goes to 1, then 3, and stays there; text of
// white space alone leaves it at 0.
std::string_view trim_end(std::string_view text) {
  std::size_t end = 0;
  for_each(text, [&](std::size_t i, const Decoded& d) {
    if (!d.valid || !is_white_space(d.cp)) end = i + d.len;
  });
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    Decoded d = decode_at(bytes, i);
    if (!d.valid) return false;
    i += d.len;
  }
  return true;
}

void append_utf8(std::string& out, char32_t c) {
  // Surrogates and values past the Unicode range have no UTF-8 form, so the output stays valid
  // whatever the caller passes.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    // U+20AC splits into 2, 02 and 2C, giving the bytes E2 82 AC.
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string decode_lossy(std::string_view bytes) {
  std::string out;
  // Only a first estimate: a single bad byte grows to the three bytes of U+FFFD.
  out.reserve(bytes.size());
  for_each(bytes, [&](std::size_t i, const Decoded& d) {
    if (d.valid)
      out.append(bytes.substr(i, d.len));
    else
      append_utf8(out, 0xFFFD);
  });
  return out;
}

std::u32string to_u32(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  // No validity check is needed, because decode_at already sets cp to U+FFFD for a bad sequence.
  for_each(text, [&](std::size_t, const Decoded& d) { out.push_back(d.cp); });
  return out;
}

std::string to_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) append_utf8(out, c);
  return out;
}

std::size_t count_chars(std::string_view text) {
  std::size_t n = 0;
  for_each(text, [&](std::size_t, const Decoded&) { ++n; });
  return n;
}

std::string to_lower_full(std::string_view text) {
  std::string valid = decode_lossy(text);
  auto u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())));
  // The root locale keeps language-specific rules, such as the Turkish dotless i, out of the
  // result.
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string to_lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  // The form with both end iterators answers false for different lengths instead of reading past
  // the shorter text.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [&](char x, char y) { return lower(x) == lower(y); });
}

std::string_view truncate_utf8(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // The text is longer than max_bytes here, so text[end] is in range. With a limit of 2, 61 C3 A9
  // is cut to 61: the byte at 2 is a continuation, the one at 1 is not.
  std::size_t end = max_bytes;
  // Step back over continuation bytes so a character is never split.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

namespace {

bool is_printable(char32_t c) {
  // The plain space must be let through first, because its category is refused below along with
  // the other space separators.
  if (c == U' ') return true;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
      return false;
    default:
      return true;
  }
}

void append_hex_escape(std::string& out, char32_t c) {
  static const char* hex = "0123456789abcdef";
  std::string digits;
  // Digits come out lowest first, so each goes in front: 0x1B yields b, then 1b. The test at the
  // end lets zero still print one digit.
  do {
    digits.insert(digits.begin(), hex[c & 0xF]);
    c >>= 4;
  } while (c != 0);
  out += "\\u{";
  out += digits;
  out += '}';
}

}  // namespace

std::string escape_debug(std::string_view text) {
  std::string out = "\"";
  for_each(text, [&](std::size_t i, const Decoded& d) {
    char32_t c = d.cp;
    switch (c) {
      case U'\0':
        out += "\\0";
        // Leaves only the callback; the walk goes on with the next character.
        return;
      case U'\t':
        out += "\\t";
        return;
      case U'\r':
        out += "\\r";
        return;
      case U'\n':
        out += "\\n";
        return;
      case U'\\':
        out += "\\\\";
        return;
      case U'"':
        out += "\\\"";
        return;
      default:
        break;
    }
    // Invalid bytes show as U+FFFD itself, so they look the same as a real U+FFFD in the text.
    if (!d.valid) {
      append_utf8(out, 0xFFFD);
    } else if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND) ||
               !is_printable(c)) {
      append_hex_escape(out, c);
    } else {
      out.append(text.substr(i, d.len));
    }
  });
  out += '"';
  return out;
}

}  // namespace rara::unicode
