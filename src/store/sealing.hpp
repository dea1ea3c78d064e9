#pragma once
// Sealed values: with a key, XChaCha20-Poly1305 (IETF) bound to the row and
// field the value belongs to; without one, the plain UTF-8 bytes.
//
// Keyed layout, n + 41 bytes for n bytes of text:
//   [0]      format version, 1
//   [1..25)  nonce, 24 fresh random bytes per sealing
//   [25..)   ciphertext (n bytes) followed by the 16-byte tag
// The associated data is a label naming the value's row and field, so a
// value copied to another row or column does not open.

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "store/store_error.hpp"

namespace rara::store {

using Bytes = std::vector<std::byte>;

// The 32-byte sealing key. It cannot be copied; moving it away and
// destroying it overwrite the bytes with zeros.
class StoreKey {
 public:
  static constexpr std::size_t kSize = 32;

  explicit StoreKey(std::span<const std::byte, kSize> bytes);
  // A key from the system's random source (for tests and ephemeral stores).
  static StoreKey generate();

  StoreKey(const StoreKey&) = delete;
  StoreKey& operator=(const StoreKey&) = delete;
  StoreKey(StoreKey&& other) noexcept;
  StoreKey& operator=(StoreKey&& other) noexcept;
  ~StoreKey();

  const unsigned char* data() const { return bytes_.data(); }

 private:
  StoreKey() = default;
  std::array<unsigned char, kSize> bytes_{};
};

inline constexpr std::uint8_t kSealFormatVersion = 1;
inline constexpr std::size_t kSealOverhead = 41;  // version + nonce + tag

// The fixed store-format marker kept in store_meta under "key_check"
// (22 ASCII bytes).
inline constexpr std::string_view kStoreFormatMarker = "zuna-rara-store-fmt-v1";

// Associated-data labels, one per sealed column.
namespace seal_label {
std::string title(std::string_view meeting_id);
std::string text(std::string_view meeting_id, std::int64_t seq);
std::string announce_version(std::string_view meeting_id);
std::string key_check();
}  // namespace seal_label

// key may be null (a store without a key).
Result<Bytes, StoreError> seal_field(const StoreKey* key, std::string_view field,
                                     std::string_view label, std::string_view plaintext);

Result<std::string, StoreError> open_sealed_text(const StoreKey* key, std::string_view field,
                                                 std::string_view label,
                                                 std::span<const std::byte> stored);

// The same, with the label built only when a key needs it: a store without a
// key keeps plain text, and readers would otherwise build one label per row.
template <std::invocable MakeLabel>
Result<std::string, StoreError> open_sealed_text(const StoreKey* key, std::string_view field,
                                                 MakeLabel&& make_label,
                                                 std::span<const std::byte> stored) {
  if (key == nullptr) return open_sealed_text(nullptr, field, std::string_view(), stored);
  return open_sealed_text(key, field, make_label(), stored);
}

inline std::span<const std::byte> as_bytes(std::string_view s) {
  return std::as_bytes(std::span<const char>(s.data(), s.size()));
}

}  // namespace rara::store
