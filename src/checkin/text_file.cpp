/*
 * Reads a whole file in binary mode and hands it back only if it is valid UTF-8.
 */
#include "checkin/text_file.hpp"

#include <fstream>
#include <iterator>
#include <system_error>

#include "core/unicode.hpp"

namespace rara::checkin {

std::optional<std::string> read_utf8_file(const std::filesystem::path& path) {
  std::error_code ec;
  // The error_code overload turns a failed lookup into false instead of an exception.
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Tells a read error from the normal end of the file.
  if (in.bad()) return std::nullopt;
  if (!unicode::is_valid_utf8(text)) return std::nullopt;
  return text;
}

}  // namespace rara::checkin
