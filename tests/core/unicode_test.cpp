/*
 * Checks the UTF-8 helpers for trimming, validation, lossy decoding, case, truncation and debug
 * escaping. Inputs are largely written as byte escapes, which fixes the exact bytes and allows
 * invalid sequences. Two treatments of invalid input are set apart: trimming leaves such bytes as
 * they are, while decoding and full lower-casing put U+FFFD in their place.
 */
#include "core/unicode.hpp"

#include <gtest/gtest.h>

namespace {

namespace u = rara::unicode;

const char32_t kWhiteSpace[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,
                                0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
                                0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028,
                                0x2029, 0x202F, 0x205F, 0x3000};

TEST(UnicodeTrim, RemovesEveryWhiteSpaceCodePointAtBothEnds) {
  // Catches an entry lost or added by mistake at compile time.
  static_assert(std::size(kWhiteSpace) == 25);
  for (char32_t c : kWhiteSpace) {
    std::string ws = u::to_utf8(std::u32string(1, c));
    // Two at the front, one in the middle and one at the end: trimming must take the whole run at
    // an end and leave the inner one alone.
    std::string text = ws + ws + "a" + ws + "b" + ws;
    EXPECT_EQ(u::trim(text), "a" + ws + "b") << std::hex << static_cast<unsigned>(c);
    EXPECT_EQ(u::trim_start(text), "a" + ws + "b" + ws);
    EXPECT_EQ(u::trim_end(text), ws + ws + "a" + ws + "b");
    EXPECT_EQ(u::trim(ws), "");
  }
}

TEST(UnicodeTrim, KeepsLookalikesAndInvalidBytes) {
  // Mongolian vowel separator, zero-width space, word joiner, BOM: not White_Space.
  for (char32_t c : {char32_t{0x180E}, char32_t{0x200B}, char32_t{0x2060}, char32_t{0xFEFF}}) {
    std::string s = u::to_utf8(std::u32string(1, c));
    // The plain spaces around it must go, which shows that trimming ran and stopped at the
    // lookalike.
    EXPECT_EQ(u::trim(" " + s + " "), s);
  }
  // The byte 0xFF cannot occur in UTF-8. Trimming must neither remove it nor replace it.
  EXPECT_EQ(u::trim(" \xff "), "\xff");
  EXPECT_EQ(u::trim(""), "");
}

TEST(UnicodeUtf8, ValidatesStrictly) {
  struct Case {
    // A std::string rather than a pointer, so that a row can contain a NUL byte.
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain", true},
      {"\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80", true},
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
      {"\xEF\xBF\xBF", true},       // U+FFFF
      {"\xC0\xAF", false},          // overlong '/'
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // surrogate D800
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xF0\x9F\x98", false},      // truncated
      {"\x80", false},              // lone continuation
      {"\xF5\x80\x80\x80", false},
      {std::string("a\0b", 3), true},  // NUL is a character
  };
  for (const auto& c : cases)
    EXPECT_EQ(u::is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
}

TEST(UnicodeUtf8, ReplacesEachMaximalSubpartOnce) {
  // U+FFFD, the replacement character, in UTF-8.
  const std::string R = "\xEF\xBF\xBD";
  struct Case {
    std::string bytes;
    std::string text;
  };
  // Bytes that form a valid start of a character are replaced together, others one by one. F0 9F
  // 98 begins a four-byte character, so it becomes one R; after ED the byte A0 is not allowed, so
  // ED A0 80 becomes three.
  const Case cases[] = {
      // The example of the Unicode standard (table 3-8).
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       "a" + R + R + R + "b" + R + "c" + R + R + "d"},
      {"\xC0\xAF", R + R},
      {"\xE0\x80\xAF", R + R + R},
      {"\xED\xA0\x80", R + R + R},
      {"\xF4\x90\x80\x80", R + R + R + R},
      {"\xF0\x9F\x98"
       "x",
       R + "x"},
      {"ok\xC3", "ok" + R},
      {"\xC3\xA9", "\xC3\xA9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(u::decode_lossy(c.bytes), c.text) << testing::PrintToString(c.bytes);
    EXPECT_TRUE(u::is_valid_utf8(u::decode_lossy(c.bytes)));
  }
  // Three characters from four bytes: a, the two-byte é, and one replacement for the invalid byte.
  EXPECT_EQ(u::count_chars("a\xC3\xA9\xff"), 3u);
  EXPECT_EQ(u::to_u32("a\xff"), (std::u32string{U'a', 0xFFFD}));
}

TEST(UnicodeCase, LowerCasesFullyAndWithoutLocale) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Full mapping can change the length: İ takes two bytes and becomes three. Sigma depends on its
  // position, so characters cannot be mapped one at a time without their neighbours.
  const Case cases[] = {
      {"HeLLo", "hello"},
      {"\xC4\xB0", "i\xCC\x87"},                                 // İ -> i + combining dot above
      {"\xE1\xBA\x9E", "\xC3\x9F"},                              // ẞ -> ß
      {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82"},  // ΣΑΣ -> σας (final sigma)
      {"I", "i"},                                                // not the Turkish dotless ı
      {"\xC3\x84PFEL", "\xC3\xA4pfel"},                          // ÄPFEL
      {"\xff", "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(u::to_lower_full(c.in), c.out) << c.in;
  // The ASCII variant leaves the bytes of É alone and lowers just the N and the U.
  EXPECT_EQ(u::to_lower_ascii("\xC3\x89N-Us"), "\xC3\x89n-us");
}

TEST(UnicodeCase, ComparesIgnoringOnlyAsciiCase) {
  EXPECT_TRUE(u::equals_ignoring_ascii_case("Content-Type", "content-TYPE"));
  EXPECT_TRUE(u::equals_ignoring_ascii_case("", ""));
  EXPECT_FALSE(u::equals_ignoring_ascii_case("Content-Type", "Content-Typ"));
  EXPECT_FALSE(u::equals_ignoring_ascii_case("a", "a "));
  // Only ASCII letters fold: \xC3\x89 (É) and \xC3\xA9 (é) stay different.
  EXPECT_FALSE(u::equals_ignoring_ascii_case("\xC3\x89", "\xC3\xA9"));
  // These two differ only in bit 0x20, the same bit that separates a from A, so a comparison that
  // masks it without checking for letters would call them equal.
  EXPECT_FALSE(u::equals_ignoring_ascii_case("[", "{"));
}

TEST(UnicodeText, TruncatesOnCharacterBoundaries) {
  EXPECT_EQ(u::truncate_utf8("abcdef", 4), "abcd");
  EXPECT_EQ(u::truncate_utf8("ab", 4), "ab");
  // The limit counts bytes. é fills the second and third, so a limit of 2 would split it and only
  // the a is kept.
  EXPECT_EQ(u::truncate_utf8("a\xC3\xA9", 2), "a");
  // Each character takes four bytes, so 7 has room for one and the three bytes left over are not
  // used.
  EXPECT_EQ(u::truncate_utf8("\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 7), "\xF0\x9F\x98\x80");
}

TEST(UnicodeText, EscapesForDebugOutput) {
  struct Case {
    std::string in;
    const char* out;
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"it's", R"("it's")"},
      {std::string("\0\t\r\n", 4), R"("\0\t\r\n")"},
      {"\x1b\x7f", R"("\u{1b}\u{7f}")"},
      {"\xC2\xA0", R"("\u{a0}")"},                           // no-break space
      {"\xE2\x80\x94\xC3\xA9", "\"\xE2\x80\x94\xC3\xA9\""},  // em dash, é stay
      {"e\xCC\x81", R"("e\u{301}")"},                        // combining acute
      {"\xE2\x80\x8B", R"("\u{200b}")"},                     // zero-width space (format)
  };
  for (const auto& c : cases) EXPECT_EQ(u::escape_debug(c.in), c.out) << c.out;
}

TEST(UnicodeText, AlphanumericIncludesOtherScripts) {
  // Digits and numerals beyond ASCII count too: an Arabic-Indic three, a Roman twelve and a
  // superscript two.
  for (char32_t c : {U'a', U'Z', U'7', U'é', U'日', U'٣', U'Ⅻ', U'²'})
    EXPECT_TRUE(u::is_alphanumeric(c)) << static_cast<unsigned>(c);
  // The underscore is not alphanumeric here, unlike in the word class of regular expressions.
  for (char32_t c : {U'-', U' ', U'/', U'_', U'.', U'😀'})
    EXPECT_FALSE(u::is_alphanumeric(c)) << static_cast<unsigned>(c);
}

}  // namespace
