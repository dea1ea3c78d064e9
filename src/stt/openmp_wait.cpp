#include "stt/openmp_wait.hpp"

#include <cstdlib>

namespace rara::stt {
namespace {

// ggml meets its compute threads at a barrier after every node of a decode's
// graph. By default libgomp lets a waiting thread spin some 300,000 rounds
// before it sleeps: on a machine busy with other programs, a thread of ours
// preempted by them keeps the others spinning on processors those programs
// need, and every node waits for the preempted one. The decode's thread
// count follows the free processors (stt/load_fit.hpp), which takes most of
// that away; this shorter spin covers load that arrives during a decode. It
// still catches every barrier of an idle machine, where the threads arrive
// within microseconds: shorter spins (1,000) cost the idle decode some 6 %.
constexpr const char* kSpinCount = "20000";

// Runs before libgomp reads its environment: libgomp is linked into the
// program itself (cmake/ThirdParty.cmake), so its constructor is one of the
// program's own, and this one's priority puts it first, while the process
// still has one thread. A user's own setting stays.
__attribute__((constructor(101))) void choose_openmp_wait() {
  if (std::getenv("OMP_WAIT_POLICY") == nullptr && std::getenv("GOMP_SPINCOUNT") == nullptr)
    ::setenv("GOMP_SPINCOUNT", kSpinCount, 0);
}

}  // namespace

std::string_view openmp_wait_setting() {
  if (const char* policy = std::getenv("OMP_WAIT_POLICY")) return policy;
  const char* spin = std::getenv("GOMP_SPINCOUNT");
  return spin ? spin : "libgomp's default";
}

}  // namespace rara::stt
