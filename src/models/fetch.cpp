/*
 * Streams one HTTP body into a file, either from byte 0 or appended to a partial one. The
 * request's handlers share a Sink: the head decides whether to append, rewrite or stop and opens
 * the file, then each chunk is written and counted. A handler that ends the transfer leaves its
 * reason in the Sink, and the fetch reads that before the client's own outcome. Bytes written
 * before a failure stay on disk, which is what lets a later call resume.
 */
#include "models/fetch.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "core/format.hpp"
#include "core/log.hpp"
#include "models/file_io.hpp"

namespace rara::models::manager {

namespace {

constexpr std::string_view kTarget = "zuna_rara_lib::models::manager";

std::optional<std::uint64_t> parse_u64(std::string_view s) {
  std::uint64_t v = 0;
  if (s.empty()) return std::nullopt;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be one number that fits: "12a", "-1" and an overflowing value are all
  // refused.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// One transfer's file and outcome, reached from the client's handlers.
struct Sink {
  Sink(const std::filesystem::path& dest, ResumePoint start, const DownloadContext& context,
       ProgressTracker& tracker, std::string_view label,
       const std::optional<std::filesystem::path>& marker)
      : dest(dest),
        start(start),
        context(context),
        tracker(tracker),
        label(label),
        marker(marker) {}
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;

  // The reference members borrow the fetch's arguments, so a Sink must not outlive that call.
  const std::filesystem::path& dest;
  ResumePoint start;
  const DownloadContext& context;
  ProgressTracker& tracker;
  std::string_view label;
  const std::optional<std::filesystem::path>& marker;

  UniqueFd file;
  // Length of the file so far, including resumed bytes, not just what this transfer delivered.
  std::uint64_t count = 0;
  std::optional<std::uint64_t> final_size;
  std::optional<ModelError> error;
  bool already_whole = false;

  platform::BodyDecision on_head(const platform::HttpResponseHead& head) {
    unsigned status = head.status;
    if (status < 200 || status > 299) {
      // A resume of a file that already holds every byte: the server says
      // so with 416 and the total, which must be exactly our length.
      if (status == 416 && start.resume) {
        auto range = head.header("Content-Range");
        auto parsed = range ? parse_content_range(*range) : std::nullopt;
        if (parsed && !parsed->start && parsed->total == start.offset) {
          already_whole = true;
          return platform::BodyDecision::Stop;
        }
        // We hold more bytes than the server's file has: the partial file
        // can never be resumed, so the next attempt starts from byte 0.
        if (parsed && !parsed->start && parsed->total && *parsed->total < start.offset) {
          // A failed truncation is ignored here; the 416 is reported as the error either way.
          std::error_code ec;
          std::filesystem::resize_file(dest, 0, ec);
        }
      }
      error = ModelError::http_status(static_cast<std::uint16_t>(status));
      return platform::BodyDecision::Stop;
    }

    bool append = false;
    if (status == 206) {
      // A fresh request sends no Range header, so the only start it can accept is byte 0.
      std::uint64_t requested = start.resume ? start.offset : 0;
      auto range = head.header("Content-Range");
      auto parsed = range ? parse_content_range(*range) : std::nullopt;
      std::optional<std::uint64_t> from = parsed ? parsed->start : std::nullopt;
      if (start.resume && from == requested) {
        // Resuming at 400, only a body stated to start at 400 is appended. A 206 without a usable
        // start is refused on a resume but taken as byte 0 on a fresh request.
        append = true;
      } else if (from == std::uint64_t{0} || (!from && !start.resume)) {
        append = false;  // the body starts at byte 0: written like a 200
      } else {
        // Appending a body that starts elsewhere would splice the wrong
        // bytes into the file.
        error = ModelError::from_http(platform::HttpError{
            platform::HttpErrorKind::Request,
            rara::format("server answered a range request for byte {} with {}", requested,
                         range ? *range : std::string("no Content-Range"))});
        return platform::BodyDecision::Stop;
      }
    }

    // The marker must exist before the destination is opened, since that open may truncate or
    // create it; otherwise a crash in between could leave a partial file unmarked. An existing
    // marker is accepted as it is.
    if (marker) {
      int m = ::open(marker->c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      if (m < 0) {
        error = ModelError::from_io(IoError::from_errno(errno));
        return platform::BodyDecision::Stop;
      }
      ::close(m);
    }
    // The append open has no O_CREAT: if the partial file has vanished, it fails instead of
    // placing a tail at the start of a new file.
    file = UniqueFd(append ? ::open(dest.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC)
                           : ::open(dest.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!file.valid()) {
      error = ModelError::from_io(IoError::from_errno(errno));
      return platform::BodyDecision::Stop;
    }
    count = append ? start.offset : 0;
    // Content-Length covers this body only, so 600 bytes after an offset of 400 give a final size
    // of 1000. Without the header the size stays unknown.
    if (auto length = head.content_length()) final_size = count + *length;
    tracker.first_report(context.progress, count, final_size);
    return platform::BodyDecision::Read;
  }

  bool on_chunk(std::span<const std::byte> chunk) {
    // The flag is read before the write, so a cancelled chunk is dropped whole and the logged
    // count matches what was written.
    if (context.cancel && context.cancel->load()) {
      log::info(kTarget, "models: download of `{}` cancelled at {} bytes (partial kept)", label,
                count);
      error = ModelError::cancelled();
      return false;
    }
    if (!write_all(file.get(), chunk.data(), chunk.size())) {
      error = ModelError::from_io(IoError::from_errno(errno));
      return false;
    }
    count += chunk.size();
    tracker.step(context.progress, count, final_size);
    return true;
  }
};

}  // namespace

std::optional<ContentRange> parse_content_range(std::string_view value) {
  if (!value.starts_with("bytes ")) return std::nullopt;
  value.remove_prefix(6);
  auto slash = value.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  ContentRange out;
  auto total = value.substr(slash + 1);
  if (total != "*") {
    out.total = parse_u64(total);
    if (!out.total) return std::nullopt;
  }
  auto span = value.substr(0, slash);
  // An unsatisfied range carries no start, and this empty start is what the 416 handling looks
  // for.
  if (span == "*") return out;
  auto dash = span.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  out.start = parse_u64(span.substr(0, dash));
  auto last = parse_u64(span.substr(dash + 1));
  // "bytes 400-999/1000" yields start 400 and total 1000; "bytes 9-5/10" is refused.
  if (!out.start || !last || *last < *out.start) return std::nullopt;
  return out;
}

Result<std::uint64_t, ModelError> fetch_file_resumable(
    const platform::HttpClient& client, std::string_view url, const std::filesystem::path& dest,
    ResumePoint start, const DownloadContext& context, ProgressTracker& tracker,
    std::string_view label, const std::optional<std::filesystem::path>& partial_marker) {
  platform::HttpRequest request{std::string(url), {}};
  if (start.resume) {
    log::info(kTarget, "models: resuming `{}` at byte {}", label, start.offset);
    request.headers.push_back({"Range", rara::format("bytes={}-", start.offset)});
  } else {
    log::info(kTarget, "models: downloading `{}`", label);
  }

  Sink sink(dest, start, context, tracker, label, partial_marker);
  platform::HttpStreamHandler handler;
  handler.on_head = [&](const platform::HttpResponseHead& head) { return sink.on_head(head); };
  handler.on_chunk = [&](std::span<const std::byte> chunk) { return sink.on_chunk(chunk); };

  auto outcome = client.get_streaming(request, handler, context.stop);
  // The handler's reason goes first: stopping the transfer may also make the client report an
  // outcome, which would be less precise.
  if (sink.error) return fail(std::move(*sink.error));
  if (sink.already_whole) return start.offset;
  if (!outcome) {
    if (outcome.error().kind == platform::HttpErrorKind::Cancelled)
      return fail(ModelError::cancelled());
    return fail(ModelError::from_http(std::move(outcome.error())));
  }
  if (!sink.file.valid()) {
    // A 2xx whose head never reached us cannot happen with this client;
    // treat it as a failed request rather than pretend a file arrived.
    return fail(ModelError::from_http(
        {platform::HttpErrorKind::Request, "response carried no usable head"}));
  }
  // Closed by hand because a delayed write error can surface here, and the destructor would
  // discard it.
  if (::close(sink.file.release()) != 0)
    return fail(ModelError::from_io(IoError::from_errno(errno)));
  return sink.count;
}

}  // namespace rara::models::manager
