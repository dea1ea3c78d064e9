#pragma once
// The web interface compiled into the program: every page file as one Brotli
// stream, with the script hashes that the content-security policy allows.
// The table itself is generated from the built interface at build time.

#include <span>
#include <string_view>

namespace rara::config {

enum class CspHashKind { Script, Style };

// One source of the policy, e.g. "'sha256-<base64>'".
struct CspHash {
  CspHashKind kind;
  std::string_view text;
};

struct EmbeddedAsset {
  std::string_view path;                  // below the page origin, with a leading "/"
  std::span<const unsigned char> stored;  // one Brotli stream of the whole file
};

struct PageHashes {
  std::string_view page;
  std::span<const CspHash> hashes;
};

struct EmbeddedAssetTable {
  std::span<const EmbeddedAsset> entries;
  std::span<const CspHash> global_hashes;  // apply to every page
  std::span<const PageHashes> page_hashes;
};

// The table generated from the built web interface.
const EmbeddedAssetTable& embedded_asset_table();

}  // namespace rara::config
