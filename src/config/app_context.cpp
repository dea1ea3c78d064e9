/*
 * Gathers pointers to the shared built-in objects, the page's grants and a provider for the
 * embedded files.
 */
#include "config/app_context.hpp"

namespace rara::config {

AppContext build_app_context(const EmbeddedAssetTable& table) {
  AppContext context;
  context.config = &app_config();
  context.package = &package_info();
  context.window_icon = &default_window_icon();
  context.capability = page_capability();
  auto provider = std::make_shared<AssetProvider>(table);
  // Setup runs before the provider is shared as const.
  provider->setup();
  context.assets = std::move(provider);
  return context;
}

}  // namespace rara::config
