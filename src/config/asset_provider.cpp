/*
 * Finds embedded files by exact path and unpacks them from Brotli. get() goes through find() to
 * the stored bytes and passes them to brotli_decode(), while csp_hashes() reads the same table
 * without decoding. The table consists of views, so the data behind it must outlive the provider.
 */
#include "config/asset_provider.hpp"

#include <brotli/decode.h>

#include <array>
#include <memory>

namespace rara::config {

std::optional<std::string> brotli_decode(std::span<const unsigned char> stored) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;

  // Input and output pass through 4 KiB windows; the result starts with the
  // stored size as its capacity.
  constexpr std::size_t kWindow = 4096;
  std::string out;
  out.reserve(stored.size());
  std::array<std::uint8_t, kWindow> window{};
  std::size_t offset = 0;
  std::size_t avail_in = 0;
  const std::uint8_t* next_in = nullptr;

  for (;;) {
    // A new window is loaded only when the last is used up, since the decoder can stop for lack of
    // output space with input left. 5000 stored bytes arrive as 4096, then 904.
    if (avail_in == 0 && offset < stored.size()) {
      next_in = stored.data() + offset;
      avail_in = std::min(kWindow, stored.size() - offset);
      offset += avail_in;
    }
    std::size_t avail_out = window.size();
    std::uint8_t* next_out = window.data();
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    // Emptied on every pass before the result is looked at, because the final pass can carry bytes
    // too.
    out.append(reinterpret_cast<const char*>(window.data()), window.size() - avail_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after the end of the stream mean the entry is not one stream.
        if (avail_in != 0 || offset != stored.size()) return std::nullopt;
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        if (offset >= stored.size() && avail_in == 0) return std::nullopt;  // truncated
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        break;
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return std::nullopt;
    }
  }
}

const EmbeddedAsset* AssetProvider::find(std::string_view path) const {
  // A linear scan; of two entries with the same path, the first wins.
  for (const EmbeddedAsset& entry : table_.entries) {
    if (entry.path == path) return &entry;
  }
  return nullptr;
}

bool AssetProvider::contains(std::string_view path) const { return find(path) != nullptr; }

std::optional<std::string> AssetProvider::get(std::string_view path) const {
  const EmbeddedAsset* entry = find(path);
  if (entry == nullptr) return std::nullopt;
  return brotli_decode(entry->stored);
}

std::vector<CspHash> AssetProvider::csp_hashes(std::string_view page_path) const {
  std::vector<CspHash> hashes(table_.global_hashes.begin(), table_.global_hashes.end());
  // No early exit: several records for one page all contribute, and a page without a record gets
  // the global hashes alone.
  for (const PageHashes& page : table_.page_hashes) {
    if (page.page == page_path) hashes.insert(hashes.end(), page.hashes.begin(), page.hashes.end());
  }
  return hashes;
}

}  // namespace rara::config
