#pragma once
// Small asset tables made in the test, so each fault can be shown with a
// file of a few bytes: compressed with the real encoder, or damaged on purpose.

#include <brotli/encode.h>

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "config/embedded_assets.hpp"

namespace rara::config::testing {

inline std::vector<unsigned char> brotli_encode(std::string_view text) {
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                        text.size(), reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                        out.data());
  out.resize(size);
  return out;
}

// Owns the bytes behind an EmbeddedAssetTable.
class FixtureTable {
 public:
  FixtureTable& add(std::string path, std::string_view content) {
    return add_stored(std::move(path), brotli_encode(content));
  }
  FixtureTable& add_stored(std::string path, std::vector<unsigned char> stored) {
    paths_.push_back(std::move(path));
    stored_.push_back(std::move(stored));
    return *this;
  }
  FixtureTable& add_hash(CspHashKind kind, std::string text) {
    hash_texts_.push_back(std::move(text));
    hashes_.push_back(CspHash{kind, hash_texts_.back()});
    return *this;
  }

  EmbeddedAssetTable table() {
    entries_.clear();
    for (std::size_t i = 0; i < paths_.size(); ++i) entries_.push_back({paths_[i], stored_[i]});
    return EmbeddedAssetTable{entries_, hashes_, {}};
  }

 private:
  std::deque<std::string> paths_;
  std::deque<std::vector<unsigned char>> stored_;
  std::deque<std::string> hash_texts_;
  std::vector<CspHash> hashes_;
  std::vector<EmbeddedAsset> entries_;
};

}  // namespace rara::config::testing
