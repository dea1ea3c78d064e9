#pragma once
// Polls a condition that another thread makes true. The deadline is only a
// safety net for slow machines: a passing test never waits for it.

#include <chrono>
#include <functional>
#include <thread>

namespace rara::testing {

inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace rara::testing
