#pragma once
// Unicode helpers shared by every subsystem (nobody writes their own trim).

#include <cstddef>
#include <string>
#include <string_view>

namespace rara::unicode {

// The 25 code points with the White_Space property.
bool is_white_space(char32_t c);
// Letters and digits in the Unicode sense (Alphabetic or Numeric).
bool is_alphanumeric(char32_t c);

// Removes White_Space code points from both ends / one end. Bytes that are
// not valid UTF-8 are never removed.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// Valid UTF-8 copy: every maximal invalid subpart becomes one U+FFFD.
std::string decode_lossy(std::string_view bytes);

// Code points of (lossily decoded) text, and back.
std::u32string to_u32(std::string_view text);
std::string to_utf8(std::u32string_view text);
void append_utf8(std::string& out, char32_t c);
// Number of code points after lossy decoding.
std::size_t count_chars(std::string_view text);

// Full Unicode lower-casing, independent of the locale ("İ" -> "i̇",
// "ẞ" -> "ß", a final capital sigma -> "ς"). Invalid UTF-8 is decoded
// lossily first.
std::string to_lower_full(std::string_view text);
// Lower-cases ASCII letters only.
std::string to_lower_ascii(std::string_view text);
// Equal once ASCII letters are lower-cased (header names, tokens).
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// Longest prefix of at most max_bytes that ends on a UTF-8 boundary.
std::string_view truncate_utf8(std::string_view text, std::size_t max_bytes);

// Debug form of a text: in double quotes, `\` and `"` escaped, \0 \t \r \n,
// other non-printable code points (controls, format characters, separators
// other than space, unassigned and private-use) and combining
// (Grapheme_Extend) marks as \u{hex}. Printable non-ASCII stays as it is.
std::string escape_debug(std::string_view text);

}  // namespace rara::unicode
