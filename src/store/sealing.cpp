/*
 * Encrypts and decrypts single database fields, and holds the key that does it. A caller builds a
 * label for the field's place, passes it to seal_field, and must pass the same label to
 * open_sealed_text to get the text back. With a null key both functions handle plain bytes and
 * ignore the label. Opened text is checked to be valid UTF-8 in either mode.
 */
#include "store/sealing.hpp"

#include <sodium.h>

#include <cstring>
#include <limits>

#include "core/format.hpp"
#include "core/unicode.hpp"

namespace rara::store {

namespace {

// sodium_init is idempotent and thread-safe; a failure leaves the cipher
// unusable, which sealing and opening report as their own errors.
bool sodium_ready() {
  // sodium_init gives 0 the first time, 1 if it was already done and -1 on failure, hence the test
  // for >= 0. The static keeps the first answer for the life of the process.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

constexpr std::size_t kNonce = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTag = crypto_aead_xchacha20poly1305_ietf_ABYTES;
// 1 + 24 + 16 = 41; the offsets in sealing and opening depend on this sum.
static_assert(1 + kNonce + kTag == kSealOverhead);
static_assert(crypto_aead_xchacha20poly1305_ietf_KEYBYTES == StoreKey::kSize);

// Part of every label, so changing it would make all values sealed so far fail to open.
constexpr std::string_view kLabelTag = "zuna-aad-v1";

// The identifier is written with its length so that no identifier can make
// one label read as another.
std::string meeting_part(std::string_view meeting_id) {
  // The length is in bytes: the id "ab" gives "m=2:ab".
  return format("m={}:{}", meeting_id.size(), meeting_id);
}

}  // namespace

// ------------------------------------------------------------------ StoreKey

StoreKey::StoreKey(std::span<const std::byte, kSize> bytes) {
  std::memcpy(bytes_.data(), bytes.data(), kSize);
}

StoreKey StoreKey::generate() {
  (void)sodium_ready();
  StoreKey key;
  randombytes_buf(key.bytes_.data(), kSize);
  return key;
}

StoreKey::StoreKey(StoreKey&& other) noexcept {
  std::memcpy(bytes_.data(), other.bytes_.data(), kSize);
  // The source is wiped so that the move leaves one live copy of the key. sodium_memzero is used
  // because a plain memset may be optimised away.
  sodium_memzero(other.bytes_.data(), kSize);
}

StoreKey& StoreKey::operator=(StoreKey&& other) noexcept {
  // Without this test a self-move would wipe the key it was meant to keep.
  if (this != &other) {
    std::memcpy(bytes_.data(), other.bytes_.data(), kSize);
    sodium_memzero(other.bytes_.data(), kSize);
  }
  return *this;
}

StoreKey::~StoreKey() { sodium_memzero(bytes_.data(), kSize); }

// -------------------------------------------------------------------- labels

namespace seal_label {

std::string title(std::string_view meeting_id) {
  return format("{}|{}|f=title", kLabelTag, meeting_part(meeting_id));
}

std::string text(std::string_view meeting_id, std::int64_t seq) {
  // Meeting "ab" with seq 5 gives "zuna-aad-v1|m=2:ab|seq=5|f=text". Renumbering a sealed row
  // therefore means resealing its text.
  return format("{}|{}|seq={}|f=text", kLabelTag, meeting_part(meeting_id), seq);
}

std::string announce_version(std::string_view meeting_id) {
  return format("{}|{}|f=announce_version", kLabelTag, meeting_part(meeting_id));
}

std::string key_check() { return format("{}|t=store_meta|f=key_check", kLabelTag); }

}  // namespace seal_label

// ------------------------------------------------------------ seal and open

Result<Bytes, StoreError> seal_field(const StoreKey* key, std::string_view field,
                                     std::string_view label, std::string_view plaintext) {
  if (key == nullptr) {
    auto bytes = as_bytes(plaintext);
    return Bytes(bytes.begin(), bytes.end());
  }
  if (!sodium_ready() || plaintext.size() > crypto_aead_xchacha20poly1305_ietf_MESSAGEBYTES_MAX) {
    return fail(StoreError::encrypt(std::string(field)));
  }
  // For 5 bytes of text this is 46 bytes: the version at 0, the nonce at 1 to 24, the ciphertext
  // at 25 to 29 and the tag at 30 to 45.
  Bytes out(plaintext.size() + kSealOverhead);
  auto* base = reinterpret_cast<unsigned char*>(out.data());
  base[0] = kSealFormatVersion;
  unsigned char* nonce = base + 1;
  // Must be fresh for each call: repeating a nonce under one key breaks both the secrecy and the
  // authentication of this cipher.
  randombytes_buf(nonce, kNonce);
  unsigned long long written = 0;
  int rc = crypto_aead_xchacha20poly1305_ietf_encrypt(
      nonce + kNonce, &written, reinterpret_cast<const unsigned char*>(plaintext.data()),
      plaintext.size(), reinterpret_cast<const unsigned char*>(label.data()), label.size(), nullptr,
      nonce, key->data());
  if (rc != 0 || written != plaintext.size() + kTag) {
    return fail(StoreError::encrypt(std::string(field)));
  }
  return out;
}

Result<std::string, StoreError> open_sealed_text(const StoreKey* key, std::string_view field,
                                                 std::string_view label,
                                                 std::span<const std::byte> stored) {
  if (key == nullptr) {
    std::string_view text(reinterpret_cast<const char*>(stored.data()), stored.size());
    if (!unicode::is_valid_utf8(text)) return fail(StoreError::not_utf8(std::string(field)));
    return std::string(text);
  }
  if (!sodium_ready()) return fail(StoreError::decrypt(std::string(field)));
  const auto* base = reinterpret_cast<const unsigned char*>(stored.data());
  // The length test precedes the read of base[0] and keeps the subtractions below from wrapping.
  // The minimum of 41 bytes leaves sealed_len at 16, which is the tag alone and opens to an empty
  // string.
  if (stored.size() < kSealOverhead || base[0] != kSealFormatVersion) {
    return fail(StoreError::malformed(std::string(field)));
  }
  const unsigned char* nonce = base + 1;
  const unsigned char* sealed = nonce + kNonce;
  std::size_t sealed_len = stored.size() - 1 - kNonce;
  if (sealed_len - kTag > crypto_aead_xchacha20poly1305_ietf_MESSAGEBYTES_MAX) {
    return fail(StoreError::decrypt(std::string(field)));
  }
  std::string plain(sealed_len - kTag, '\0');
  unsigned long long plain_len = 0;
  // libsodium checks the whole tag in constant time before it decrypts.
  int rc = crypto_aead_xchacha20poly1305_ietf_decrypt(
      reinterpret_cast<unsigned char*>(plain.data()), &plain_len, nullptr, sealed, sealed_len,
      reinterpret_cast<const unsigned char*>(label.data()), label.size(), nonce, key->data());
  // A wrong key, a label for another place and altered bytes all end here and cannot be told
  // apart.
  if (rc != 0) return fail(StoreError::decrypt(std::string(field)));
  plain.resize(plain_len);
  if (!unicode::is_valid_utf8(plain)) return fail(StoreError::not_utf8(std::string(field)));
  return plain;
}

}  // namespace rara::store
