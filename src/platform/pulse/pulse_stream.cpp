/*
 * Records one source and passes the audio on in whole frames. `open` checks the configuration,
 * connects and waits until the stream is ready but corked; `play` and `pause` then switch the
 * cork. On the loop thread `on_read` drains the queued fragments through `deliver`, which holds
 * back partial frames in `staging_`. Failures from the stream, the connection and reading all meet
 * in `report`. Both callbacks run on the loop thread with its lock held, so they must not call
 * `play` or `pause` or destroy the stream.
 */
#include "platform/pulse/pulse_stream.hpp"

#include <cstring>
#include <exception>

#include "core/format.hpp"
#include "core/log.hpp"

namespace rara::platform::pulse {
namespace {

constexpr std::string_view kTarget = "zuna_rara_lib::platform::pulse";
// How much audio the server gathers before it hands a fragment over.
constexpr pa_usec_t kFragmentUsec = 20 * PA_USEC_PER_MSEC;

bool stream_dead(pa_stream* s) {
  const pa_stream_state_t st = pa_stream_get_state(s);
  return st == PA_STREAM_FAILED || st == PA_STREAM_TERMINATED;
}

}  // namespace

// The NE formats use the machine's own byte order, so samples reach the callback without swapping.
std::optional<pa_sample_format_t> pulse_format(capture::SampleFormat format) {
  switch (format) {
    case capture::SampleFormat::U8:
      return PA_SAMPLE_U8;
    case capture::SampleFormat::I16:
      return PA_SAMPLE_S16NE;
    case capture::SampleFormat::I32:
      return PA_SAMPLE_S32NE;
    case capture::SampleFormat::F32:
      return PA_SAMPLE_FLOAT32NE;
    default:
      return std::nullopt;
  }
}

Result<capture::StreamHandle> PulseStream::open(const std::optional<std::string>& server,
                                                const EndpointInfo& endpoint,
                                                const capture::StreamConfig& config,
                                                capture::DataCallback on_data,
                                                capture::ErrorCallback on_error) {
  const auto format = pulse_format(config.sample_format);
  if (!format) {
    return fail(rara::format("PulseAudio cannot record sample format {}",
                             capture::sample_format_name(config.sample_format)));
  }
  if (config.sample_rate == 0 || config.sample_rate > PA_RATE_MAX) {
    return fail(rara::format("unsupported sample rate: {}", config.sample_rate));
  }
  // Also keeps the narrowing to 8 bits below from losing anything.
  if (config.channels == 0 || config.channels > PA_CHANNELS_MAX) {
    return fail(rara::format("unsupported channel count: {}", config.channels));
  }
  if (endpoint.record_source.empty()) {
    return fail(rara::format("PulseAudio: '{}' has no source to record", endpoint.name));
  }
  const pa_sample_spec spec{*format, config.sample_rate,
                            static_cast<std::uint8_t>(config.channels)};
  const std::size_t frame_bytes = pa_frame_size(&spec);

  std::unique_ptr<PulseStream> self(
      new PulseStream(std::move(on_data), std::move(on_error), config.sample_format, frame_bytes));
  // Moving the `unique_ptr` does not move the object, so this pointer stays valid for the
  // callbacks as long as the stream lives.
  PulseStream* raw = self.get();
  auto conn = Connection::open(server, "zuna-audio-in",
                               [raw](const std::string& error) { raw->report(error); });
  if (!conn) return fail(conn.error());
  self->conn_ = std::move(*conn);

  // Declared after `self`, so a failed return unlocks before the destructor takes the lock and
  // ends the thread.
  Connection::Lock lock(*self->conn_);
  pa_channel_map map;
  // With equal channel counts the device's own layout is kept, which avoids remapping. A mono
  // request on a stereo device (1 against 2) takes the default layout for one channel instead.
  if (endpoint.channel_map.channels == spec.channels &&
      pa_channel_map_valid(&endpoint.channel_map)) {
    map = endpoint.channel_map;
  } else {
    pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
  }
  self->stream_ = pa_stream_new(self->conn_->context(), "zuna Meetings capture", &spec, &map);
  if (self->stream_ == nullptr) {
    return fail(
        rara::format("PulseAudio: cannot create the stream: {}", self->conn_->last_error()));
  }
  // Set before connecting, so that no state change is missed; the wait below depends on the signal
  // from `on_state`.
  pa_stream_set_state_callback(self->stream_, &PulseStream::on_state, raw);
  pa_stream_set_read_callback(self->stream_, &PulseStream::on_read, raw);

  pa_buffer_attr attr;
  // The maximum value leaves a field to the server. Only `fragsize` is chosen here: at 48000 Hz,
  // stereo float, 20 ms is 960 frames of 8 bytes, or 7680 bytes.
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = static_cast<std::uint32_t>(-1);
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = static_cast<std::uint32_t>(-1);
  attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragmentUsec, &spec));
  // Corked means no audio flows before `play`. Without DONT_MOVE the server could move the
  // recording to another source when the device goes away, instead of ending it.
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED |
                                                    PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
  if (pa_stream_connect_record(self->stream_, endpoint.record_source.c_str(), &attr, flags) < 0) {
    return fail(rara::format("PulseAudio: cannot open '{}': {}", endpoint.description,
                             self->conn_->last_error()));
  }
  const bool ready = self->conn_->wait([&] {
    // A dead stream also ends the wait, so a refusal is reported at once and not after the
    // timeout. The state is therefore checked again below.
    return pa_stream_get_state(self->stream_) == PA_STREAM_READY || stream_dead(self->stream_);
  });
  if (!ready || pa_stream_get_state(self->stream_) != PA_STREAM_READY) {
    return fail(rara::format("PulseAudio: cannot open '{}': {}", endpoint.description,
                             ready ? self->conn_->last_error() : std::string("timed out")));
  }
  // Opens the gate in `report`; earlier failures reach the caller as the result of `open`.
  self->established_ = true;
  return capture::StreamHandle(std::move(self));
}

PulseStream::~PulseStream() {
  if (conn_ != nullptr) {
    Connection::Lock lock(*conn_);
    // Set under the lock, so the loop thread sees it before it can report anything about the
    // teardown.
    closing_ = true;
    if (stream_ != nullptr) {
      // Callbacks go first, as disconnecting changes the stream's state. The stream is released
      // before the connection because it belongs to that connection's context.
      pa_stream_set_state_callback(stream_, nullptr, nullptr);
      pa_stream_set_read_callback(stream_, nullptr, nullptr);
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
      stream_ = nullptr;
    }
  }
  // Ends the capture thread; after this no callback can run, so the
  // callbacks (and what they hold) go with the members.
  conn_.reset();
}

Result<Unit> PulseStream::cork(bool paused) {
  const std::string_view what = paused ? "pausing the stream" : "starting the stream";
  Connection::Lock lock(*conn_);
  if (stream_ == nullptr || pa_stream_get_state(stream_) != PA_STREAM_READY) {
    return fail(rara::format("PulseAudio: {} failed: the stream is no longer running", what));
  }
  // Lives on this stack frame; `finish` either waits for the callback or cancels it, so the
  // pointer never outlasts the frame.
  struct Outcome {
    pa_threaded_mainloop* loop;
    int success = 0;
  } outcome{conn_->loop()};
  pa_operation* op = pa_stream_cork(
      stream_, paused ? 1 : 0,
      [](pa_stream*, int success, void* data) {
        auto* o = static_cast<Outcome*>(data);
        o->success = success;
        pa_threaded_mainloop_signal(o->loop, 0);
      },
      &outcome);
  auto done = conn_->finish(op, what);
  if (!done) return done;
  // A completed operation only means that the server answered; this flag says whether it agreed.
  if (outcome.success == 0) {
    return fail(rara::format("PulseAudio: {} failed: {}", what, conn_->last_error()));
  }
  return ok();
}

void PulseStream::report(const std::string& error) {
  // A lost server can fail both the stream and the connection, and `reported_` lets only the first
  // one through.
  if (!established_ || closing_ || reported_) return;
  reported_ = true;
  if (on_error_) on_error_(error);
}

void PulseStream::on_state(pa_stream* s, void* self_ptr) {
  auto* self = static_cast<PulseStream*>(self_ptr);
  switch (pa_stream_get_state(s)) {
    case PA_STREAM_FAILED:
      self->report(rara::format("PulseAudio stream failed: {}",
                                pa_strerror(pa_context_errno(pa_stream_get_context(s)))));
      break;
    case PA_STREAM_TERMINATED:
      self->report("PulseAudio stream ended: the device is gone");
      break;
    default:
      break;
  }
  pa_threaded_mainloop_signal(self->conn_->loop(), 0);
}

void PulseStream::on_read(pa_stream*, std::size_t, void* self_ptr) {
  static_cast<PulseStream*>(self_ptr)->read_available();
}

void PulseStream::read_available() {
  // One notification may cover several fragments, so the queue is read until it is empty.
  while (pa_stream_readable_size(stream_) > 0) {
    const void* data = nullptr;
    std::size_t bytes = 0;
    if (pa_stream_peek(stream_, &data, &bytes) < 0) {
      report(rara::format("PulseAudio stream failed: {}", conn_->last_error()));
      return;
    }
    // An empty queue must not be followed by a drop, whereas a hole (null data with a size) must
    // be.
    if (bytes == 0) return;  // nothing queued after all
    if (data == nullptr) {
      // A hole: audio the server lost. Frames before and after it no longer
      // join up, so a partial frame is dropped with it.
      staging_.clear();
    } else {
      deliver(static_cast<const std::byte*>(data), bytes);
    }
    // The peeked memory is valid only until this call, so `deliver` has to be done with it by now.
    pa_stream_drop(stream_);
  }
}

// Passes on as many whole frames as it has and keeps the rest. With 8-byte frames, an aligned
// fragment of 20 bytes delivers 16 directly and stages 4; a next one of 12 makes 16 staged bytes,
// which are delivered and leave `staging_` empty.
void PulseStream::deliver(const std::byte* data, std::size_t bytes) {
  const std::size_t sample_bytes = capture::sample_format_bytes(format_);
  const std::byte* whole = data;
  std::size_t whole_bytes = 0;
  // The receiver reads the bytes as samples, so a misaligned fragment is copied into the vector's
  // aligned storage first.
  const bool aligned = reinterpret_cast<std::uintptr_t>(data) % sample_bytes == 0;
  if (staging_.empty() && aligned) {
    whole_bytes = bytes - bytes % frame_bytes_;
    if (whole_bytes < bytes) staging_.assign(data + whole_bytes, data + bytes);
  } else {
    staging_.insert(staging_.end(), data, data + bytes);
    whole = staging_.data();
    whole_bytes = staging_.size() - staging_.size() % frame_bytes_;
  }
  if (whole_bytes > 0 && on_data_) {
    // An exception must not unwind through the C library that called us. It is logged, the batch
    // counts as delivered and recording goes on.
    try {
      on_data_(capture::InputBuffer{format_, whole, whole_bytes / sample_bytes});
    } catch (const std::exception& e) {
      log::error(kTarget, "capture callback failed: {}", e.what());
    } catch (...) {
      log::error(kTarget, "capture callback failed");
    }
  }
  // Erased only after the callback returns, since `whole` points into this vector. On the direct
  // path the staged rest is kept.
  if (whole == staging_.data() && whole_bytes > 0) {
    staging_.erase(staging_.begin(), staging_.begin() + static_cast<std::ptrdiff_t>(whole_bytes));
  }
}

}  // namespace rara::platform::pulse
