#pragma once
// Answers the web view's requests for the page's own origin from the
// embedded assets. A pure function of the provider, the path and the nonce
// source, so every answer can be checked without a web view.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/asset_provider.hpp"

namespace rara::config {

// The scheme the assets are served from and the page's origin.
inline constexpr std::string_view kPageScheme = "zuna";
inline constexpr std::string_view kPageOrigin = "zuna://localhost";
// The document the window opens.
inline constexpr std::string_view kPageDocument = "/index.html";
inline constexpr std::string_view kPageUrl = "zuna://localhost/index.html";

// Placeholders in the page document that each answer replaces by a fresh
// nonce; the policy then allows exactly those nonces.
inline constexpr std::string_view kStyleNonceToken = "__ZUNA_STYLE_NONCE__";
inline constexpr std::string_view kScriptNonceToken = "__ZUNA_SCRIPT_NONCE__";

struct AssetResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The value of a header (names compared without regard to case).
  std::optional<std::string> header(std::string_view name) const;
  std::string content_type() const { return header("Content-Type").value_or(""); }
};

// A nonce: 64 random bits; none when no random source answers.
using NonceSource = std::function<std::optional<std::uint64_t>()>;
// The system random source.
std::optional<std::uint64_t> random_nonce();

// The content type for a path, by its extension.
std::string_view mime_type_for(std::string_view path);

// The lookups tried for a request path, in order: the path itself, then as a
// page ("/x" -> "/x.html", "/x/" or "/x" -> "/x/index.html"), then the page
// document itself.
std::vector<std::string> candidate_paths(std::string_view request_path);

// The policy for a page document, with the given nonces and the page's
// script hashes added.
std::string page_policy(const AssetProvider& provider, std::string_view page_path,
                        const std::vector<std::uint64_t>& script_nonces,
                        const std::vector<std::uint64_t>& style_nonces);

// Serves one request path:
//  - 200 with the file; the page document for "/" and every unknown path;
//    the page document gets fresh nonces and the Content-Security-Policy;
//  - 404 "asset not found: {path}" when even the page document is missing;
//  - 500 "asset could not be decoded: {file}" (and an error log line) when a
//    stored file is damaged: never some other file in its place; 500 too
//    when no random source answers for the page nonces.
// Every answer carries Access-Control-Allow-Origin with the page origin.
AssetResponse serve(const AssetProvider& provider, std::string_view request_path,
                    const NonceSource& next_nonce = random_nonce);

}  // namespace rara::config
