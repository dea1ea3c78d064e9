#pragma once
// Moves one file from a URL to a path, continuing a partial file with a
// range request and streaming the body to disk chunk by chunk.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/result.hpp"
#include "models/model_error.hpp"
#include "models/progress.hpp"
#include "platform/http_client.hpp"

namespace rara::models::manager {

struct ResumePoint {
  bool resume = false;
  std::uint64_t offset = 0;  // bytes already on disk when resuming

  static ResumePoint fresh() { return {}; }
  static ResumePoint from(std::uint64_t bytes) { return {true, bytes}; }
};

// Start of a Content-Range value: "bytes S-E/T" gives S and T, "bytes */T"
// gives no start and T.
struct ContentRange {
  std::optional<std::uint64_t> start;
  std::optional<std::uint64_t> total;
};
std::optional<ContentRange> parse_content_range(std::string_view value);

// Fetches `url` into `dest`. A 206 that continues exactly at the resume
// offset is appended; a 200 (or a 206 from byte 0) rewrites the file from
// byte 0; any other status fails with the file untouched. When
// `partial_marker` is given, that sidecar is created before the first byte
// is written and left for the caller to remove once the file is validated.
// Answers the file's byte count according to the transfer.
Result<std::uint64_t, ModelError> fetch_file_resumable(
    const platform::HttpClient& client, std::string_view url, const std::filesystem::path& dest,
    ResumePoint start, const DownloadContext& context, ProgressTracker& tracker,
    std::string_view label, const std::optional<std::filesystem::path>& partial_marker = {});

}  // namespace rara::models::manager
