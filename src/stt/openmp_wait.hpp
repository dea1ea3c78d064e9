#pragma once
// How long ggml's OpenMP compute threads spin at a barrier before they sleep.
// libgomp reads its settings from the environment once, in its own start-up
// constructor; the program sets them before that, at load time.

#include <string_view>

namespace rara::stt {

// The spin count libgomp was started with: the program's choice, or the
// user's own OMP_WAIT_POLICY / GOMP_SPINCOUNT when either was set.
std::string_view openmp_wait_setting();

}  // namespace rara::stt
