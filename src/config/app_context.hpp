#pragma once
// Everything start-up builds from the built-in configuration: the
// configuration itself, the package record, the window icon, the page's
// grants and the provider of the embedded page files.

#include <memory>

#include "config/app_config.hpp"
#include "config/asset_provider.hpp"
#include "config/embedded_assets.hpp"
#include "config/page_capability.hpp"

namespace rara::config {

struct AppContext {
  const AppConfig* config = nullptr;
  const PackageInfo* package = nullptr;
  const WindowIcon* window_icon = nullptr;
  PageCapability capability;
  std::shared_ptr<const AssetProvider> assets;
};

// Called once per process (on a thread of its own with a large stack).
AppContext build_app_context(const EmbeddedAssetTable& table);

}  // namespace rara::config
