/*
 * Turns a stream of audio samples into timed speech segments. feed() buffers input into whole
 * frames, process() appends each to session_audio_, and run_frame() takes one through the model,
 * the span state machine, the cutting layer and the trimming. Positions are absolute sample counts
 * from the start of the stream; trimmed_samples_ maps them onto the retained buffer, so the two
 * must change together. Finished pieces queue in segments_ until collected, and flush() comes
 * last, padding the remainder and ending an open span.
 */
#include "capture/vad_detector.hpp"

#include <algorithm>
#include <cmath>

#include "capture/numeric.hpp"
#include "core/log.hpp"

namespace rara::capture {

namespace {

constexpr std::string_view kLogTarget = "zuna_rara_lib::capture::vad";

// Rounds down, and gives 0 for a negative duration: a span found 90 ms into the stream with a 300
// ms pad starts at 0 instead of wrapping round.
std::uint64_t whole_ms(std::chrono::nanoseconds d) {
  return d.count() <= 0 ? 0 : static_cast<std::uint64_t>(d.count()) / 1'000'000;
}

}  // namespace

Result<SpeechDetector> SpeechDetector::create(int intra_op_threads) {
  auto model = make_silero_vad(intra_op_threads);
  if (!model) return fail("failed to create VAD session: " + model.error());
  return SpeechDetector(std::move(*model));
}

SpeechDetector::SpeechDetector(std::unique_ptr<VadModel> model, VadParams params)
    : model_(std::move(model)), params_(params), chunk_(params.frame_samples()) {
  pending_.reserve(2 * chunk_);
}

std::uint64_t SpeechDetector::ms_of_samples(std::uint64_t samples) const {
  return samples * 1000 / params_.sample_rate;
}

Result<std::vector<VadSegment>> SpeechDetector::feed(std::span<const float> samples) {
  pending_.insert(pending_.end(), samples.begin(), samples.end());
  std::size_t used = 0;
  Result<Unit> status = ok();
  while (pending_.size() - used >= chunk_) {
    status = process(std::span<const float>(pending_).subspan(used, chunk_));
    // Counted even when the frame failed: process() has already put the samples in session_audio_,
    // where its next call runs them again, so keeping them in pending_ would feed them twice.
    used += chunk_;
    if (!status) break;
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
  // On an error the segments of the frames that did run stay queued: the
  // caller still collects them with take_segments().
  if (!status) return fail(status.error());
  return take_segments();
}

std::vector<VadSegment> SpeechDetector::take_segments() {
  std::vector<VadSegment> out(std::make_move_iterator(segments_.begin()),
                              std::make_move_iterator(segments_.end()));
  segments_.clear();
  return out;
}

Result<Unit> SpeechDetector::process(std::span<const float> samples) {
  session_audio_.insert(session_audio_.end(), samples.begin(), samples.end());
  const std::size_t frame = params_.frame_samples();
  // Both sides are absolute positions. A trim inside run_frame() shrinks the buffer and raises
  // trimmed_samples_ by the same amount, so the left side holds steady while consumed_samples_
  // advances.
  while (trimmed_samples_ + session_audio_.size() >= consumed_samples_ + frame) {
    if (auto ran = run_frame(); !ran) return fail("VAD processing failed: " + ran.error());
  }
  return ok();
}

Result<Unit> SpeechDetector::run_frame() {
  const std::size_t frame = params_.frame_samples();
  const auto offset = static_cast<std::size_t>(consumed_samples_ - trimmed_samples_);
  auto p = model_->run(std::span<const float>(session_audio_).subspan(offset, frame));
  if (!p) return fail(p.error());

  std::optional<SpeechStart> start;
  std::optional<SpeechEnd> end;
  on_probability(*p, start, end);
  consumed_samples_ += frame;
  // The start goes first because on_end() reads the open_ and cursor_ms_ that on_start() sets.
  if (start) on_start(*start);
  if (end) on_end(std::move(*end));
  // The clock moves with every frame that ran, so a later failure in the
  // same call cannot hold it back.
  processed_samples_ += frame;
  force_close_check();
  trim_while_idle();
  return ok();
}

// Moves between idle (speech_time_ empty), candidate (set but not confirmed_) and confirmed. With
// the default thresholds, a probability from 0.35 to 0.5 cannot start a span but keeps a running
// one alive, adds to its speech time and clears the silence count.
void SpeechDetector::on_probability(float p, std::optional<SpeechStart>& start,
                                    std::optional<SpeechEnd>& end) {
  const std::size_t frame = params_.frame_samples();
  const std::uint64_t t = consumed_samples_;
  const std::uint64_t per_ms = samples_per_ms();
  auto duration_of = [&](std::uint64_t samples) {
    const double ns =
        std::round(static_cast<double>(samples) / static_cast<double>(params_.sample_rate) * 1e9);
    return std::chrono::nanoseconds(static_cast<std::int64_t>(f64_to_u64(ns)));
  };

  if (p < params_.negative_threshold) {
    silent_samples_ += frame;
  } else {
    silent_samples_ = 0;
  }

  if (!speech_time_) {
    if (p > params_.positive_threshold) {
      candidate_start_ms_ = whole_ms(duration_of(t) - params_.pre_speech_pad);
      speech_time_ = std::chrono::nanoseconds(0);
      confirmed_ = false;
    }
    return;
  }

  *speech_time_ += duration_of(frame);
  // The triggering frame counts as zero and each later one adds 30 ms, so the 250 ms limit is
  // passed on the ninth later frame, at 270 ms. The reported start is still the padded one.
  if (!confirmed_ && *speech_time_ > params_.min_speech) {
    confirmed_ = true;
    speech_start_ms_ = candidate_start_ms_;
    start = SpeechStart{candidate_start_ms_};
  }
  if (!(p < params_.negative_threshold)) return;
  // A single frame below the negative threshold drops a candidate; the redemption time protects
  // confirmed spans only.
  if (!confirmed_) {
    speech_time_.reset();  // abandoned: too short to be speech
    return;
  }
  // Silence must exceed 400 ms: 13 frames give 390 and the span goes on, 14 give 420 and it ends.
  if (duration_of(silent_samples_) <= params_.redemption) return;

  // Silence is counted back from the end of this frame. If that is sample 32000 and 6720 were
  // silent, silence began at 25280, or 1580 ms, and the padded end is 1980 ms, inside the audio
  // already buffered.
  const std::uint64_t silence_start_ms = sat_sub(t + frame, silent_samples_) / per_ms;
  const std::uint64_t end_ms = silence_start_ms + whole_ms(params_.post_speech_pad);
  const std::uint64_t span_start = *speech_start_ms_;
  // Both bounds are clamped to the retained audio, and the end to no less than the start, so the
  // iterators below stay in range.
  const std::uint64_t from = std::clamp<std::uint64_t>(span_start * per_ms, trimmed_samples_,
                                                       trimmed_samples_ + session_audio_.size());
  const std::uint64_t to =
      std::clamp<std::uint64_t>(end_ms * per_ms, from, trimmed_samples_ + session_audio_.size());
  std::vector<float> samples(
      session_audio_.begin() + static_cast<std::ptrdiff_t>(from - trimmed_samples_),
      session_audio_.begin() + static_cast<std::ptrdiff_t>(to - trimmed_samples_));
  trim_front(silence_start_ms * per_ms + 1);
  speech_start_ms_.reset();
  speech_time_.reset();
  end = SpeechEnd{span_start, end_ms, std::move(samples)};
}

void SpeechDetector::trim_front(std::uint64_t absolute_sample) {
  const std::uint64_t drop =
      std::min<std::uint64_t>(sat_sub(absolute_sample, trimmed_samples_), session_audio_.size());
  session_audio_.erase(session_audio_.begin(),
                       session_audio_.begin() + static_cast<std::ptrdiff_t>(drop));
  trimmed_samples_ += drop;
}

void SpeechDetector::trim_while_idle() {
  // With no span in progress the next one can reach back at most the
  // pre-speech pad from the next frame; older audio is never read again.
  if (speech_time_) return;
  const auto pad_samples =
      static_cast<std::uint64_t>(
          std::chrono::duration_cast<std::chrono::milliseconds>(params_.pre_speech_pad).count()) *
      samples_per_ms();
  trim_front(sat_sub(consumed_samples_, pad_samples));
}

void SpeechDetector::on_start(const SpeechStart& start) {
  open_ = true;
  open_start_ms_ = start.start_ms;
  // This can move the cursor back: a span ended at 1980 ms may be followed by one triggered at
  // 2000 ms, whose 300 ms pad starts it at 1700.
  cursor_ms_ = start.start_ms;
}

void SpeechDetector::on_end(SpeechEnd end) {
  // Audio before cursor_ms_ has already gone out in force-closed pieces. For a span of 1000 to
  // 9000 ms cut at 8000, skip is 7000 * 16 = 112000 samples and the segment covers 8000 to 9000.
  const std::uint64_t from = open_ ? std::max(cursor_ms_, end.start_ms) : end.start_ms;
  open_ = false;
  cursor_ms_ = std::max(from, end.end_ms);
  const std::uint64_t skip = (from - end.start_ms) * samples_per_ms();
  if (from >= end.end_ms || end.samples.empty() || skip >= end.samples.size()) return;
  std::vector<float> piece;
  if (from == end.start_ms) {
    piece = std::move(end.samples);
  } else {
    piece.assign(end.samples.begin() + static_cast<std::ptrdiff_t>(skip), end.samples.end());
  }
  rara::log::debug(kLogTarget, "VAD completed segment: {} ms, {} samples",
                   static_cast<double>(end.end_ms - from), piece.size());
  segments_.push_back(
      VadSegment{std::move(piece), static_cast<double>(from), static_cast<double>(end.end_ms)});
}

// A view into session_audio_, valid only until that buffer next grows or is trimmed;
// cut_open_speech() copies from it at once. Empty while no span is confirmed.
std::span<const float> SpeechDetector::open_span_audio() const {
  if (!speech_start_ms_) return {};
  const std::uint64_t from = *speech_start_ms_ * samples_per_ms();
  const std::uint64_t offset =
      std::min<std::uint64_t>(sat_sub(from, trimmed_samples_), session_audio_.size());
  return std::span<const float>(session_audio_).subspan(static_cast<std::size_t>(offset));
}

void SpeechDetector::force_close_check() {
  const std::uint64_t now_ms = ms_of_samples(processed_samples_);
  // With the cursor at 1000 ms and 30 ms frames, the cut comes when the clock reaches 8010; the
  // piece still ends at 8000 and the other 10 ms stay for the next.
  if (!open_ || now_ms < cursor_ms_ + kForceCloseMs) return;
  if (auto segment = cut_open_speech(cursor_ms_ + kForceCloseMs, open_span_audio())) {
    rara::log::debug(kLogTarget, "VAD force-closing segment at the {} ms cap: {} samples",
                     kForceCloseMs, segment->samples.size());
    segments_.push_back(std::move(*segment));
  }
}

// `audio` must begin at open_start_ms_, since both indexes are offsets from there. With a start of
// 1000, a cursor of 8000 and a cut at 15000, samples 112000 to 224000 are copied. The cursor then
// moves to the end, so the next piece joins without gap or overlap.
std::optional<VadSegment> SpeechDetector::cut_open_speech(std::uint64_t cut_ms,
                                                          std::span<const float> audio) {
  if (cut_ms <= cursor_ms_) return std::nullopt;
  const std::uint64_t per_ms = samples_per_ms();
  std::uint64_t end = cut_ms;
  if (audio.size() < sat_sub(cut_ms, open_start_ms_) * per_ms) {
    end = open_start_ms_ + audio.size() / per_ms;
    rara::log::warn(
        kLogTarget,
        "VAD open-speech slice ends at {} ms but the cut wanted {} ms — silero's speech anchor no "
        "longer matches the reported start; cutting short instead of mislabelling audio",
        end, cut_ms);
  }
  if (end <= cursor_ms_) return std::nullopt;
  const auto lo = static_cast<std::size_t>(sat_sub(cursor_ms_, open_start_ms_) * per_ms);
  const auto hi = static_cast<std::size_t>(sat_sub(end, open_start_ms_) * per_ms);
  if (lo > hi || hi > audio.size()) return std::nullopt;
  VadSegment segment{std::vector<float>(audio.begin() + static_cast<std::ptrdiff_t>(lo),
                                        audio.begin() + static_cast<std::ptrdiff_t>(hi)),
                     static_cast<double>(cursor_ms_), static_cast<double>(end)};
  cursor_ms_ = end;
  return segment;
}

Result<std::vector<VadSegment>> SpeechDetector::flush() {
  // Whole frames left behind by an earlier failure run first.
  while (pending_.size() >= chunk_) {
    if (auto ran = process(std::span<const float>(pending_).first(chunk_)); !ran)
      return fail(ran.error());
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(chunk_));
  }
  if (!pending_.empty()) {
    std::vector<float> last(chunk_, 0.0f);
    std::copy(pending_.begin(), pending_.end(), last.begin());
    // The zeros count as time, since the clock moves by whole frames: 40 leftover samples still
    // add 30 ms.
    if (auto ran = process(last); !ran) return fail(ran.error());
    pending_.clear();
  }
  const std::uint64_t now_ms = ms_of_samples(processed_samples_);
  // A candidate not yet confirmed has open_ false and yields nothing.
  if (open_) {
    open_ = false;
    if (auto segment = cut_open_speech(now_ms, open_span_audio())) {
      rara::log::debug(kLogTarget, "VAD flush force-ending open speech ({} samples)",
                       segment->samples.size());
      segments_.push_back(std::move(*segment));
    }
  }
  return take_segments();
}

}  // namespace rara::capture
