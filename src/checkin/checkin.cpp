/*
 * Reports the installation to the release server by requesting its update manifest, first after a
 * delay and then periodically. register_checkin() tests the channel and spawns a task that owns
 * its settings; run_loop() alternates waits on the configured clock with calls to check_in_once().
 * Each check-in gathers its data afresh, sends it as request headers and stops at the response
 * head. The failures it handles become outcomes, and a pending report file is kept until a
 * response arrives.
 */
#include "checkin/checkin.hpp"

#include <unistd.h>

#include <utility>

#include "checkin/identity.hpp"
#include "checkin/install_id.hpp"
#include "checkin/update_report.hpp"
#include "core/format.hpp"
#include "core/log.hpp"
#include "platform/app_dir.hpp"
#include "platform/http_client.hpp"

namespace rara::checkin {
namespace {

CheckinResult skipped(CheckinOutcome outcome, std::string_view why) {
  log::debug(kLogTarget, "checkin: skipped ({})", why);
  return {outcome};
}

// Connecting and the whole request share one limit, so a slow connection eats into the time left
// for the answer. An exception while building becomes an empty result, which ends this check-in
// but not the loop.
std::optional<platform::HttpClient> build_client(const CheckinSettings& settings) {
  const std::chrono::milliseconds timeout = settings.timing.request_timeout;
  platform::HttpClientOptions options;
  options.connect_timeout = timeout;
  options.total_timeout = timeout;
  options.test_only_plain_http_to_loopback = settings.test_only_plain_http_to_loopback;
  // Any answer is a delivery, a redirect included: following one would only
  // carry the identity headers to another address.
  options.follow_redirects = false;
  try {
    // A client of its own, so no connection outlives this check-in.
    return platform::HttpClient(std::move(options));
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

std::string checkin_url(std::string_view base_url) {
  return rara::format("{}/{}/latest/latest.json", base_url, kProduct);
}

CheckinResult check_in_once(const CheckinSettings& settings, std::stop_token stop) {
  ReleaseChannel channel = settings.release_test();
  // base_url is asked only for a release channel; if it has no address for one, the outcome is
  // NotRelease as well.
  std::optional<std::string> base =
      channel == ReleaseChannel::NotRelease ? std::nullopt : settings.base_url(channel);
  if (!base) {
    log::debug(kLogTarget, "checkin: not a release build, skipping");
    return {CheckinOutcome::NotRelease};
  }

  auto dir = settings.app_dir ? settings.app_dir() : platform::resolve_app_dir();
  if (!dir) {
    log::debug(kLogTarget, "checkin: no app config dir, skipping");
    return {CheckinOutcome::NoAppDir};
  }

  auto install_id = load_or_create_install_id(*dir);
  if (!install_id) {
    log::debug(kLogTarget, "checkin: could not resolve install identity, skipping");
    return {CheckinOutcome::NoInstallId};
  }

  CheckinIdentity identity;
  identity.install_id = std::move(*install_id);
  identity.version = settings.version;
  identity.hostname = settings.device_name ? settings.device_name() : read_device_name();
  // Read before the request and unlinked after the answer; the failing returns in between leave
  // the file for the next check-in.
  identity.pending_report = read_pending_report(*dir);

  auto client = build_client(settings);
  if (!client) return skipped(CheckinOutcome::ClientBuildFailed, "client build failed");

  platform::HttpRequest request;
  request.url = checkin_url(*base);
  const CheckinHeaders headers = checkin_headers(identity);
  for (const auto& [name, value] : headers.pairs()) request.headers.push_back({name, value});

  platform::HttpStreamHandler handler;
  // Stopping at the head gives a status without taking in the manifest body.
  handler.on_head = [](const platform::HttpResponseHead&) { return platform::BodyDecision::Stop; };
  auto head = client->get_streaming(request, handler, stop);
  if (!head) {
    // A stop is no failure, so it has its own outcome and logs nothing here.
    if (head.error().kind == platform::HttpErrorKind::Cancelled) return {CheckinOutcome::Abandoned};
    return skipped(CheckinOutcome::RequestFailed, "request failed");
  }

  // Delivered: the report has travelled (or was unusable); either way it is
  // done with. unlink leaves a directory of that name alone, and a failure
  // only means the report goes out again next time.
  std::filesystem::path report = *dir / std::string(kPendingReportFile);
  (void)::unlink(report.c_str());
  log::debug(kLogTarget, "checkin: {}", head->status);
  return {CheckinOutcome::Delivered, head->status};
}

void run_loop(const CheckinSettings& settings, std::stop_token stop) {
  core::Clock& clock = *settings.clock;
  if (!clock.sleep_for(settings.timing.first_delay, stop)) return;
  while (true) {
    // The result is dropped: a failed check-in is not retried early but waits a full period like
    // any other.
    check_in_once(settings, stop);
    if (!clock.sleep_for(settings.timing.period, stop)) return;
  }
}

core::Task<Unit> spawn_checkin_task(CheckinSettings settings) {
  // The settings move into the task, but clock stays a raw pointer and must outlive it.
  return core::spawn("checkin", [settings = std::move(settings)](std::stop_token stop) {
    run_loop(settings, stop);
  });
}

std::optional<core::Task<Unit>> register_checkin(CheckinSettings settings) {
  if (settings.release_test() == ReleaseChannel::NotRelease) {
    log::debug(kLogTarget, "checkin: not a release build, no register check-in");
    return std::nullopt;
  }
  return spawn_checkin_task(std::move(settings));
}

}  // namespace rara::checkin
