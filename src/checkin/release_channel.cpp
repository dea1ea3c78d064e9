/*
 * Decides from the build switch and the configuration whether a check-in takes place, and maps the
 * resulting channel to a host and base URL. The configuration is examined only when the build
 * switch is on; NotRelease then carries through as an absent host and an absent URL.
 */
#include "checkin/release_channel.hpp"

#include "core/unicode.hpp"

#ifndef ZUNA_RELEASE_CHANNEL
// A build that does not define the switch counts as not a release.
#define ZUNA_RELEASE_CHANNEL 0
#endif

namespace rara::checkin {
namespace {

// "__NAME__" and the like: a key the build never filled in. The two pairs may
// overlap, so "__" and "___" count as placeholders too.
bool is_placeholder(std::string_view key) {
  return key.size() >= 2 && key.starts_with("__") && key.ends_with("__");
}

}  // namespace

ReleaseChannel release_channel(const config::AppConfig& config) {
  const Json& plugins = config.plugins;
  if (!plugins.is_object() || plugins.empty()) return ReleaseChannel::NotRelease;
  // Each level's type is checked before it is searched or read, so a section of another shape
  // gives NotRelease instead of a JSON type error.
  auto updater = plugins.find("updater");
  if (updater == plugins.end() || !updater->is_object()) return ReleaseChannel::NotRelease;
  auto pubkey = updater->find("pubkey");
  if (pubkey == updater->end() || !pubkey->is_string()) return ReleaseChannel::NotRelease;
  std::string_view key = unicode::trim(pubkey->get_ref<const std::string&>());
  if (key.empty() || is_placeholder(key)) return ReleaseChannel::NotRelease;
  // Tested after the key, so a ".dev" identifier without a usable key is still NotRelease.
  if (config.identifier.find(".dev") != std::string::npos) return ReleaseChannel::Development;
  return ReleaseChannel::Production;
}

bool is_release_build() { return ZUNA_RELEASE_CHANNEL != 0; }

ReleaseChannel build_release_channel(const config::AppConfig& config) {
  return is_release_build() ? release_channel(config) : ReleaseChannel::NotRelease;
}

std::optional<std::string_view> download_host(ReleaseChannel channel) {
  switch (channel) {
    case ReleaseChannel::Production:
      return kProductionDownloadHost;
    case ReleaseChannel::Development:
      return kDevelopmentDownloadHost;
    case ReleaseChannel::NotRelease:
      break;
  }
  return std::nullopt;
}

std::optional<std::string> download_base_url(ReleaseChannel channel) {
  auto host = download_host(channel);
  if (!host) return std::nullopt;
  // There is no trailing slash; a path added to it must bring its own.
  return "https://" + std::string(*host);
}

}  // namespace rara::checkin
