#include "capture/denormals.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <cstdint>
#include <cstring>
#endif

namespace rara::capture {

#if defined(__x86_64__) || defined(__i386__)

namespace {

constexpr unsigned kFlushToZero = 0x8000;       // MXCSR.FTZ
constexpr unsigned kDenormalsAreZero = 0x0040;  // MXCSR.DAZ

// DAZ came later than SSE: setting it where the processor lacks it faults.
// The processor says which MXCSR bits it has in the mask FXSAVE stores (a
// zero mask means the original one, without DAZ).
unsigned supported_modes() {
  static const unsigned modes = [] {
    alignas(16) unsigned char area[512] = {};
    _fxsave(area);
    std::uint32_t mask = 0;
    std::memcpy(&mask, area + 28, sizeof mask);
    return kFlushToZero | ((mask & kDenormalsAreZero) != 0 ? kDenormalsAreZero : 0u);
  }();
  return modes;
}

}  // namespace

FlushDenormals::FlushDenormals() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | supported_modes()); }

FlushDenormals::~FlushDenormals() { _mm_setcsr(saved_); }

bool flushing_denormals() {
  const unsigned modes = supported_modes();
  return (_mm_getcsr() & modes) == modes;
}

#else

FlushDenormals::FlushDenormals() = default;
FlushDenormals::~FlushDenormals() = default;
bool flushing_denormals() { return false; }

#endif

}  // namespace rara::capture
