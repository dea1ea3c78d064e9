#pragma once
// Read access to an embedded asset table. Nothing decoded is cached: each
// get() decodes into a buffer of its own, so any thread may call it at once.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/embedded_assets.hpp"

namespace rara::config {

// Decodes one Brotli stream; none when it is not a complete, valid stream.
std::optional<std::string> brotli_decode(std::span<const unsigned char> stored);

class AssetProvider {
 public:
  explicit AssetProvider(EmbeddedAssetTable table) : table_(table) {}

  // Nothing to prepare; kept so the provider reads like the shell's.
  void setup() {}

  // Whether the table has an entry with exactly this path.
  bool contains(std::string_view path) const;
  // The decoded file; none when there is no such entry or it does not decode.
  std::optional<std::string> get(std::string_view path) const;
  // Every entry, in table order, without decoding.
  std::span<const EmbeddedAsset> iterate() const { return table_.entries; }
  // The global hashes, then the page's own.
  std::vector<CspHash> csp_hashes(std::string_view page_path) const;

 private:
  const EmbeddedAsset* find(std::string_view path) const;

  EmbeddedAssetTable table_;
};

}  // namespace rara::config
