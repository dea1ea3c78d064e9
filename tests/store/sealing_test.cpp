// Sealed values: layout, round trips, tamper detection and the plain form.

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>

#include "store/sealing.hpp"

namespace rara::store {
namespace {

// Passes the size along, so a zero byte in the value does not cut the string short.
std::string as_string(const Bytes& b) {
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

// Opens the value with libsodium directly and not with `open_sealed_text`, so a change made to
// both sealing and opening would still be caught. Values already on disk depend on this layout.
TEST(Sealing, KeyedFormIsVersionNonceThenStandardAeadOutput) {
  StoreKey key = StoreKey::generate();
  const std::string label = seal_label::text("meeting-1", 3);
  auto sealed = seal_field(&key, "text", label, "hello there");
  ASSERT_TRUE(sealed);
  // The overhead is 1 version byte, 24 nonce bytes and a 16-byte tag, 41 in all, so 11 bytes of
  // text become 52.
  ASSERT_EQ(sealed->size(), 11 + kSealOverhead);
  const auto* p = reinterpret_cast<const unsigned char*>(sealed->data());
  EXPECT_EQ(p[0], 1);

  // Any XChaCha20-Poly1305 implementation opens bytes 25.. with the nonce
  // in bytes 1..25 and the label as associated data.
  std::string plain(11, '\0');
  unsigned long long n = 0;
  // The ciphertext passed in is 52 - 25 = 27 bytes: 11 of text and the 16-byte tag. `plain`
  // therefore needs exactly 11 bytes. The call returns 0 only if the tag matches for this key,
  // nonce and label.
  ASSERT_EQ(
      crypto_aead_xchacha20poly1305_ietf_decrypt(
          reinterpret_cast<unsigned char*>(plain.data()), &n, nullptr, p + 25, sealed->size() - 25,
          reinterpret_cast<const unsigned char*>(label.data()), label.size(), p + 1, key.data()),
      0);
  EXPECT_EQ(plain, "hello there");
}

// Covers the empty text, which still takes 41 bytes and is still authenticated, text with
// multi-byte characters, where sizes count bytes and not characters, and a long one of 5000 bytes
// that becomes 5041.
TEST(Sealing, KeyedRoundTrips) {
  StoreKey key = StoreKey::generate();
  for (std::string text : {std::string(), std::string("Grüße — 会議"), std::string(5000, 'x')}) {
    SCOPED_TRACE(text.size());
    const std::string label = seal_label::title("m");
    auto first = seal_field(&key, "title", label, text);
    auto second = seal_field(&key, "title", label, text);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->size(), text.size() + 41);
    EXPECT_NE(*first, *second);  // a fresh nonce every time
    for (const Bytes* b : {&*first, &*second}) {
      auto opened = open_sealed_text(&key, "title", label, *b);
      ASSERT_TRUE(opened) << opened.error().display();
      EXPECT_EQ(*opened, text);
    }
  }
}

TEST(Sealing, EveryChangedBitIsDetected) {
  StoreKey key = StoreKey::generate();
  const std::string label = seal_label::text("m", 0);
  auto sealed = seal_field(&key, "text", label, "secret words");
  ASSERT_TRUE(sealed);
  // Byte 0 is the version: changing it makes the value malformed instead.
  for (std::size_t i = 1; i < sealed->size(); ++i) {
    // The lowest and the highest bit of each byte are flipped. Twelve bytes of text seal to 53, so
    // 52 positions with two bits each give 104 changed values across nonce, ciphertext and tag.
    for (unsigned bit : {0x01u, 0x80u}) {
      // Starts again from the intact value each time, so exactly one bit is wrong.
      Bytes changed = *sealed;
      changed[i] ^= std::byte(bit);
      auto opened = open_sealed_text(&key, "text", label, changed);
      ASSERT_FALSE(opened) << "byte " << i;
      EXPECT_EQ(opened.error().display(),
                "could not decrypt `text` (wrong key, tampered row, or a row-swapped ciphertext)");
    }
  }
}

// The label is authenticated with the value but not stored in it. A value copied to another row or
// field is then opened with that place's label, and the tag no longer matches.
TEST(Sealing, ValueMovedToAnotherRowOrFieldOrKeyDoesNotOpen) {
  StoreKey key = StoreKey::generate();
  auto text = seal_field(&key, "text", seal_label::text("m", 3), "row three");
  auto title = seal_field(&key, "title", seal_label::title("m"), "title");
  ASSERT_TRUE(text && title);
  struct Case {
    const char* name;
    const Bytes* value;
    std::string label;
  };
  const Case cases[] = {
      {"neighbouring seq", &*text, seal_label::text("m", 4)},
      {"other meeting", &*text, seal_label::text("n", 3)},
      {"title of another meeting", &*title, seal_label::title("n")},
      {"title read as consent version", &*title, seal_label::announce_version("m")},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The field name is "text" even for the title cases. That is not why they fail: the name goes
    // into error messages, and only the label takes part in the encryption.
    auto opened = open_sealed_text(&key, "text", k.label, *k.value);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, StoreError::Kind::Decrypt);
  }
  StoreKey other = StoreKey::generate();
  // Right label and intact value, so the key is the only thing that differs.
  EXPECT_FALSE(open_sealed_text(&other, "text", seal_label::text("m", 3), *text));
}

TEST(Sealing, ShortOrForeignVersionIsMalformed) {
  StoreKey key = StoreKey::generate();
  auto sealed = seal_field(&key, "title", seal_label::title("m"), "x");
  ASSERT_TRUE(sealed);
  // One byte below the 41-byte minimum, with a valid version byte, so length is the only fault.
  // The next value is the reverse: long enough, but with version 2.
  Bytes short_value(40, std::byte{1});
  Bytes version_two = *sealed;
  version_two[0] = std::byte{2};
  for (const Bytes& b : {short_value, version_two, Bytes{}}) {
    auto opened = open_sealed_text(&key, "title", seal_label::title("m"), b);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().display(), "stored value for `title` is malformed");
  }
}

// Sealing accepts any bytes; the UTF-8 check happens on opening, after decryption has succeeded.
// That is why the error is about the encoding and not about the key or tampering.
TEST(Sealing, KeyedPlaintextThatIsNotUtf8) {
  StoreKey key = StoreKey::generate();
  auto sealed = seal_field(&key, "text", "l", std::string("\xC3\x28", 2));
  ASSERT_TRUE(sealed);
  auto opened = open_sealed_text(&key, "text", "l", *sealed);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().display(), "decrypted `text` is not valid UTF-8");
}

// Without a key nothing is added: no version byte, nonce or tag, so "hello" stays five bytes.
// Changes to such a value go unnoticed unless they break the UTF-8, which is still checked on
// opening.
TEST(Sealing, WithoutAKeyTheValueIsThePlainBytes) {
  auto sealed = seal_field(nullptr, "text", seal_label::text("m", 0), "hello");
  ASSERT_TRUE(sealed);
  EXPECT_EQ(as_string(*sealed), "hello");
  auto opened = open_sealed_text(nullptr, "text", seal_label::text("m", 0), *sealed);
  ASSERT_TRUE(opened);
  EXPECT_EQ(*opened, "hello");

  const std::string invalid("ab\xFF", 3);
  auto bad = open_sealed_text(nullptr, "text", "", as_bytes(invalid));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display(), "decrypted `text` is not valid UTF-8");
}

TEST(Sealing, LabelsNameTheirRowAndField) {
  // Picked so that careless joining would collide: seq 1 against 11, and an id that itself
  // contains `|1`. Two equal labels would let a value from one place open in the other.
  const std::vector<std::string> labels = {
      seal_label::title("a"),    seal_label::announce_version("a"), seal_label::text("a", 1),
      seal_label::text("a", 11), seal_label::text("a|1", 1),        seal_label::title("a|1"),
      seal_label::key_check(),
  };
  auto sorted = labels;
  std::sort(sorted.begin(), sorted.end());
  // Equal labels end up side by side after sorting, so finding no equal neighbours proves that all
  // are distinct.
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
  for (const auto& l : labels) {
    // Printable ASCII without spaces, for the ids used here.
    EXPECT_TRUE(std::all_of(l.begin(), l.end(), [](char c) { return c > 0x20 && c < 0x7F; })) << l;
  }
}

TEST(Sealing, MovedFromKeyIsZeroed) {
  StoreKey key = StoreKey::generate();
  // Points at the bytes of `key`, which stays in scope after the move, so they can still be read.
  // Moving has to wipe the source, or a second copy of the key would stay in memory.
  const unsigned char* old = key.data();
  StoreKey moved(std::move(key));
  EXPECT_TRUE(std::all_of(old, old + StoreKey::kSize, [](unsigned char c) { return c == 0; }));
  // Checks that the bytes were carried over before the wipe and not lost with it.
  EXPECT_FALSE(std::all_of(moved.data(), moved.data() + StoreKey::kSize,
                           [](unsigned char c) { return c == 0; }));
}

}  // namespace
}  // namespace rara::store
