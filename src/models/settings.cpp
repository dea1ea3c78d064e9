/*
 * Cuts the host out of an address and joins file names to a base, both as plain text operations.
 */
#include "models/settings.hpp"

namespace rara::models {

std::optional<std::string> url_host(std::string_view url) {
  auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::nullopt;
  auto rest = url.substr(scheme + 3);
  // The path is cut off first, so an '@' or ':' in it cannot be mistaken for user info or a port:
  // "user@host:8080/a:b" gives "host".
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  // A bracketed IPv6 host contains colons itself, so "[::1]:8080" is cut at the bracket and gives
  // "::1".
  if (rest.starts_with('[')) {
    auto close = rest.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    rest = rest.substr(1, close - 1);
  } else if (auto colon = rest.find(':'); colon != std::string_view::npos) {
    rest = rest.substr(0, colon);
  }
  if (rest.empty()) return std::nullopt;
  return std::string(rest);
}

std::string model_file_url(std::string_view base_url, std::string_view file) {
  std::string url(base_url);
  url += '/';
  url += file;
  return url;
}

}  // namespace rara::models
