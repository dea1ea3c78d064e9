#pragma once
// The update check-in: in a release build, 30 s after start and then six
// hours after each check-in ends, one GET of the update manifest address
// carrying the installation's identity and any pending update report in
// headers. The answer is not read; any HTTP response counts as delivery.
// Every outcome is a debug line "checkin: ..." and nothing more.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "checkin/release_channel.hpp"
#include "core/clock.hpp"
#include "core/result.hpp"
#include "core/task.hpp"

namespace rara::checkin {

inline constexpr std::string_view kLogTarget = "zuna_rara_lib::checkin";

struct CheckinTiming {
  core::SteadyDuration first_delay = std::chrono::seconds(30);
  // From the end of one check-in to the start of the next.
  core::SteadyDuration period = std::chrono::seconds(21600);
  // Whole request: connection, sending and waiting for the response head.
  std::chrono::milliseconds request_timeout = std::chrono::seconds(15);
};

// Where the check-in gets what it needs. The defaults are this build's; the
// loop takes a copy and holds no reference into anything else.
struct CheckinSettings {
  // Run again at the start of every check-in.
  std::function<ReleaseChannel()> release_test = [] {
    return build_release_channel(config::app_config());
  };
  // Scheme and authority the check-in talks to, per channel
  // ("https://releases.zuna.tools"); the manifest path is added to it.
  std::function<std::optional<std::string>(ReleaseChannel)> base_url = download_base_url;
  std::function<Result<std::filesystem::path>()> app_dir;  // default: platform::resolve_app_dir
  std::string version = config::package_info().version.text();
  std::function<std::optional<std::string>()> device_name;  // default: read_device_name
  core::Clock* clock = &core::system_clock();
  CheckinTiming timing;
  // Tests only; the program never sets it: the check-in may also speak plain
  // HTTP to the loopback address (platform::HttpClientOptions).
  bool test_only_plain_http_to_loopback = false;
};

// The manifest address: "<base>/rara/latest/latest.json".
std::string checkin_url(std::string_view base_url);

enum class CheckinOutcome {
  NotRelease,
  NoAppDir,
  NoInstallId,
  ClientBuildFailed,
  RequestFailed,
  Abandoned,  // the stop came while the request was in flight
  Delivered,
};

struct CheckinResult {
  CheckinOutcome outcome = CheckinOutcome::NotRelease;
  unsigned status = 0;  // the response status when delivered
};

// One check-in, start to end. The pending report file is removed only after
// a response (any status) has arrived.
CheckinResult check_in_once(const CheckinSettings& settings, std::stop_token stop = {});

// The task body: wait, check in, wait a period, check in, ... until the stop.
void run_loop(const CheckinSettings& settings, std::stop_token stop);

// Starts run_loop on a thread of its own. Stopping the task ends any wait
// at once and abandons a request in flight.
core::Task<Unit> spawn_checkin_task(CheckinSettings settings);

// The start-up step: runs the release test once; not a release build logs
// "checkin: not a release build, no register check-in" and starts nothing,
// otherwise the task is started and handed back.
std::optional<core::Task<Unit>> register_checkin(CheckinSettings settings);

}  // namespace rara::checkin
