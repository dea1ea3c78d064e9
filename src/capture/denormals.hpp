#pragma once
// Flush-to-zero and denormals-are-zero for the float work of the capture
// threads.
//
// When sound stops and a device delivers exact zeros (a muted microphone),
// recursive state decays toward zero and, left alone, settles on a subnormal
// value for as long as the silence lasts. On many processors every operation
// on a subnormal costs tens of cycles more, and the voice-activity model then
// takes many times longer per frame. Our own filters flush their state
// themselves (dsp_highpass.hpp); this mode covers what we cannot reach: the
// loudness meter, ONNX Runtime and whatever runs on the thread meanwhile.
//
// Scoped rather than set once for the thread, because the device callbacks
// run on threads the sound library owns, whose own arithmetic is left as it
// was; the mode costs two register writes per buffer.
namespace rara::capture {

class FlushDenormals {
 public:
  // Turns both modes on where the processor has them; a no-op elsewhere.
  FlushDenormals();
  // Restores the calling thread's previous mode.
  ~FlushDenormals();
  FlushDenormals(const FlushDenormals&) = delete;
  FlushDenormals& operator=(const FlushDenormals&) = delete;

 private:
  unsigned saved_ = 0;
};

// Whether the calling thread now flushes subnormal results to zero and reads
// subnormal operands as zero (as far as the processor has the modes).
bool flushing_denormals();

}  // namespace rara::capture
