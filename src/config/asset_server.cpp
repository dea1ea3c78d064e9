/*
 * Turns a request path into a complete response. serve() takes the first of candidate_paths() that
 * the provider contains and settles on it, even if decoding then fails. In HTML, insert_nonces()
 * writes fresh numbers into the body and returns them, and page_policy() puts those same numbers
 * into the header. The replacement must therefore come before the policy is built, and both must
 * use the same decimal spelling.
 */
#include "config/asset_server.hpp"

#include <algorithm>
#include <span>

#include "config/app_config.hpp"
#include "core/log.hpp"
#include "core/unicode.hpp"
#include "platform/random.hpp"

namespace rara::config {
namespace {

constexpr std::string_view kLogTarget = "zuna_rara_lib::webview";

struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

// Only the space character separates words, and runs of spaces yield no empty ones: " a  b " gives
// "a" and "b".
std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    std::size_t j = i;
    while (j < text.size() && text[j] != ' ') ++j;
    if (j > i) words.emplace_back(text.substr(i, j - i));
    i = j;
  }
  return words;
}

std::vector<Directive> parse_policy(std::string_view policy) {
  std::vector<Directive> directives;
  std::size_t start = 0;
  // The bound includes policy.size() so that the piece after a final ";" is visited too; it is
  // empty there, and substr() accepts that position. Setting start to end + 1 after the last piece
  // ends the loop.
  while (start <= policy.size()) {
    std::size_t end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    std::vector<std::string> words = split_words(policy.substr(start, end - start));
    // Blank pieces, as from ";;" or an empty policy, are dropped, so words.front() is valid below.
    if (!words.empty()) {
      Directive d{words.front(), {}};
      d.sources.assign(words.begin() + 1, words.end());
      directives.push_back(std::move(d));
    }
    start = end + 1;
  }
  return directives;
}

// Makes sure `name` exists and allows 'self', then appends the nonces and
// the hashes of the given kind.
void extend(std::vector<Directive>& directives, std::string_view name,
            const std::vector<std::uint64_t>& nonces, const std::vector<CspHash>& hashes,
            CspHashKind kind) {
  std::vector<std::string> added;
  // The quotes belong to the policy syntax: nonce 42 becomes 'nonce-42'. Hash texts are added as
  // they stand and so must bring their own quotes.
  for (std::uint64_t nonce : nonces) added.push_back("'nonce-" + std::to_string(nonce) + "'");
  for (const CspHash& hash : hashes) {
    if (hash.kind == kind) added.emplace_back(hash.text);
  }
  // With nothing to add, the directive is neither created nor changed. A new script-src or
  // style-src would replace the default-src fallback for its kind of content.
  if (added.empty()) return;
  auto it = std::find_if(directives.begin(), directives.end(),
                         [&](const Directive& d) { return d.name == name; });
  if (it == directives.end()) {
    directives.push_back(Directive{std::string(name), {}});
    // push_back() may have moved the elements, so the iterator is taken again.
    it = directives.end() - 1;
  }
  if (std::find(it->sources.begin(), it->sources.end(), "'self'") == it->sources.end()) {
    it->sources.insert(it->sources.begin(), "'self'");
  }
  it->sources.insert(it->sources.end(), added.begin(), added.end());
}

// Replaces every occurrence of `token` by its own fresh nonce; none when the
// random source fails.
std::optional<std::vector<std::uint64_t>> insert_nonces(std::string& document,
                                                        std::string_view token,
                                                        const NonceSource& next_nonce) {
  std::vector<std::uint64_t> nonces;
  std::size_t at = 0;
  // The search resumes behind the inserted digits, as token and number differ in length: a token
  // at 10 replaced by "42" continues at 12. On failure the document is left partly replaced, so
  // the caller must discard it.
  while ((at = document.find(token, at)) != std::string::npos) {
    const std::optional<std::uint64_t> nonce = next_nonce();
    if (!nonce) return std::nullopt;
    const std::string text = std::to_string(*nonce);
    document.replace(at, token.size(), text);
    at += text.size();
    nonces.push_back(*nonce);
  }
  return nonces;
}

AssetResponse answer(int status, std::string content_type, std::string body) {
  AssetResponse r;
  r.status = status;
  r.headers.emplace_back("Content-Type", std::move(content_type));
  r.headers.emplace_back("Access-Control-Allow-Origin", std::string(kPageOrigin));
  r.body = std::move(body);
  return r;
}

}  // namespace

std::optional<std::string> AssetResponse::header(std::string_view name) const {
  // When a name occurs more than once, the first value in insertion order is returned.
  for (const auto& [key, value] : headers) {
    if (unicode::equals_ignoring_ascii_case(key, name)) return value;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> random_nonce() {
  std::uint64_t value = 0;
  // Zero is as valid a nonce as other values, which is why failure is told by an empty optional
  // and not by a special number.
  if (!platform::fill_random(std::as_writable_bytes(std::span(&value, 1)))) return std::nullopt;
  return value;
}

std::string_view mime_type_for(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html"}, {".js", "text/javascript"},    {".mjs", "text/javascript"},
      {".css", "text/css"},   {".json", "application/json"}, {".svg", "image/svg+xml"},
      {".png", "image/png"},  {".ico", "image/x-icon"},      {".woff2", "font/woff2"},
      {".txt", "text/plain"}, {".wasm", "application/wasm"},
  };
  for (const auto& [ext, type] : kTypes) {
    // The comparison is case-sensitive and looks only at the end of the path, so "/a.JS" gets the
    // fallback type below.
    if (path.ends_with(ext)) return type;
  }
  return "application/octet-stream";
}

std::vector<std::string> candidate_paths(std::string_view request_path) {
  std::string path(request_path);
  // Table paths begin with "/", so a path without one could not match; an empty request becomes
  // "/".
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  // The size check keeps at least one character, so "/" stays "/" while "/docs//" becomes "/docs".
  std::string base = path;
  while (base.size() > 1 && base.back() == '/') base.pop_back();

  std::vector<std::string> out;
  // Drops repeats but keeps the first position, since order decides which file is served. "/docs/"
  // gives "/docs/", "/docs.html", "/docs/index.html" and "/index.html"; "/" gives just "/" and
  // "/index.html".
  auto add = [&](std::string p) {
    if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(std::move(p));
  };
  add(path);
  if (base != "/") {
    add(base + ".html");
    add(base + "/index.html");
  }
  add(std::string(kPageDocument));
  return out;
}

std::string page_policy(const AssetProvider& provider, std::string_view page_path,
                        const std::vector<std::uint64_t>& script_nonces,
                        const std::vector<std::uint64_t>& style_nonces) {
  // Parsed afresh on each call, so nonces from one answer do not pile up in the next.
  std::vector<Directive> directives = parse_policy(app_config().content_security_policy);
  const std::vector<CspHash> hashes = provider.csp_hashes(page_path);
  extend(directives, "script-src", script_nonces, hashes, CspHashKind::Script);
  extend(directives, "style-src", style_nonces, hashes, CspHashKind::Style);
  std::string policy;
  for (const Directive& d : directives) {
    if (!policy.empty()) policy += "; ";
    policy += d.name;
    for (const std::string& s : d.sources) policy += " " + s;
  }
  return policy;
}

AssetResponse serve(const AssetProvider& provider, std::string_view request_path,
                    const NonceSource& next_nonce) {
  for (const std::string& candidate : candidate_paths(request_path)) {
    // get() returns none both for a missing and for a damaged entry; asking contains() first tells
    // them apart, and only a missing one moves on to the next candidate.
    if (!provider.contains(candidate)) continue;
    std::optional<std::string> body = provider.get(candidate);
    if (!body) {
      // A damaged entry is a build fault; answering another file in its
      // place would hide it behind a wrongly typed page.
      log::error(kLogTarget, "webview: embedded asset {} could not be decoded", candidate);
      return answer(500, "text/plain", "asset could not be decoded: " + candidate);
    }
    const std::string_view type = mime_type_for(candidate);
    // Other types leave here unchanged: placeholders in a script or style file are not replaced,
    // and no policy header is added.
    if (type != "text/html") return answer(200, std::string(type), std::move(*body));

    const auto script_nonces = insert_nonces(*body, kScriptNonceToken, next_nonce);
    const auto style_nonces = insert_nonces(*body, kStyleNonceToken, next_nonce);
    // Each failure is an absent list, whereas a page without placeholders gives an empty list and
    // passes.
    if (!script_nonces || !style_nonces) {
      log::error(kLogTarget, "webview: no random source for the page nonces");
      return answer(500, "text/plain", "no random source for the page nonces");
    }
    AssetResponse r = answer(200, "text/html", std::move(*body));
    // The page's hashes are looked up under the file actually served, not the requested path, so a
    // request that falls back to the page document gets that document's hashes.
    r.headers.emplace_back("Content-Security-Policy",
                           page_policy(provider, candidate, *script_nonces, *style_nonces));
    return r;
  }
  return answer(404, "text/plain", "asset not found: " + std::string(request_path));
}

}  // namespace rara::config
