#pragma once
// A models directory, a loopback server serving model files, the shared
// client, and recorders for events and probe starts: what a download
// command sees in the application.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/events.hpp"
#include "models/context.hpp"
#include "models/temp_dir.hpp"
#include "support/http_server.hpp"

namespace rara::models::test {

class RecordingProbe : public ProbeStarter {
 public:
  Result<Unit> start_probe(std::string_view model_id) override {
    std::lock_guard lock(mutex_);
    started_.emplace_back(model_id);
    if (refuse_) return fail(rara::format("no weights on disk for `{}`", model_id));
    return Unit{};
  }
  std::vector<std::string> started() const {
    std::lock_guard lock(mutex_);
    return started_;
  }
  void refuse() { refuse_ = true; }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> started_;
  bool refuse_ = false;
};

// A body that passes validation for "tiny-q5_1" (threshold 29,255,270
// bytes): the ggml magic, then a byte pattern that shows misplaced bytes.
inline const std::shared_ptr<const std::string>& valid_tiny_q5_body() {
  static const auto body = [] {
    std::string s(29'300'000, '\0');
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>((i * 7 + i / 4093) & 0xff);
    s.replace(0, 4, "lmgg");
    return std::make_shared<const std::string>(std::move(s));
  }();
  return body;
}

inline constexpr std::string_view kTinyQ5Path = "/models/ggml-tiny-q5_1.bin";

struct DownloadFixture {
  TempDir root;
  std::filesystem::path models_dir = root.path() / "data" / "models";
  testing::HttpServer server;
  platform::HttpClient http{[] {
    platform::HttpClientOptions o;
    o.connect_timeout = std::chrono::seconds(5);
    o.low_speed_window = std::chrono::seconds(30);
    o.test_only_plain_http_to_loopback = true;
    return o;
  }()};
  DownloadSet downloads;
  core::RecordingEventSink events;
  RecordingProbe probe;
  ModelsContext context{models_dir, http, downloads, events, &probe, server.base_url() + "/models"};

  ~DownloadFixture() { server.release(); }

  std::filesystem::path weights(std::string_view file = "ggml-tiny-q5_1.bin") const {
    return models_dir / std::string(file);
  }
  // Puts the first `n` bytes of the valid body on disk.
  void write_prefix(std::size_t n) const {
    write_file(weights(), std::string_view(*valid_tiny_q5_body()).substr(0, n));
  }
  std::vector<core::RecordingEventSink::Event> progress() const {
    return events.events_named("rara://model-progress");
  }
};

}  // namespace rara::models::test
