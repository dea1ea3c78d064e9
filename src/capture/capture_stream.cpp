/*
 * Ends an open device stream in two ways. Both pause it and then drop the handle; stop logs its
 * steps and a failed pause, release does so silently.
 */
#include "capture/capture_stream.hpp"

#include "core/log.hpp"

namespace rara::capture {
namespace {
constexpr std::string_view kTarget = "zuna_rara_lib::capture::stream";
}  // namespace

void CaptureStream::stop() && {
  log::info(kTarget, "stopping audio stream");
  log::debug(kTarget, "stopping audio stream for '{}'", device_name_);
  if (stream_ != nullptr) {
    if (auto paused = stream_->pause(); !paused) {
      log::warn(kTarget, "failed to pause stream before drop: {}", paused.error());
    }
    // Dropped even when the pause failed, because this is what closes the endpoint.
    stream_.reset();
  }
  device_name_.clear();
}

void CaptureStream::release() && {
  if (stream_ != nullptr) {
    (void)stream_->pause();
    stream_.reset();
  }
}

}  // namespace rara::capture
