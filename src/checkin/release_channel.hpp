#pragma once
// Whether this build checks in with the maker's update endpoint, and where.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/app_config.hpp"

namespace rara::checkin {

enum class ReleaseChannel : std::uint8_t {
  Production = 0,   // check in with the production download host
  Development = 1,  // a release build whose identifier marks it as a development build
  NotRelease = 2,   // no check-in
};

// The download hosts (no scheme, port or path): the one place that names them.
inline constexpr std::string_view kProductionDownloadHost = "releases.zuna.tools";
inline constexpr std::string_view kDevelopmentDownloadHost = "releases-dev.zuna.tools";

// The test on a configuration: a release build carries a real update-signing
// key in plugins["updater"]["pubkey"] (not blank, not a "__NAME__"
// placeholder); ".dev" in the identifier picks the development channel.
// Pure: no side effects, no logging.
ReleaseChannel release_channel(const config::AppConfig& config);

// True when the build was configured with ZUNA_RELEASE_CHANNEL=ON. Our
// built-in configuration always carries the real key, so this switch is what
// keeps developer and test builds from checking in.
bool is_release_build();

// The test this build applies: NotRelease unless it is a release build,
// otherwise release_channel(config).
ReleaseChannel build_release_channel(const config::AppConfig& config);

// The download host of a channel; nothing for NotRelease.
std::optional<std::string_view> download_host(ReleaseChannel channel);

// "https://<host>" of a channel; nothing for NotRelease.
std::optional<std::string> download_base_url(ReleaseChannel channel);

}  // namespace rara::checkin
