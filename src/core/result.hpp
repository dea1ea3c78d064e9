#pragma once
// Failures are values: every fallible call answers a Result.

#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace rara {

template <class T, class E = std::string>
using Result = std::expected<T, E>;

// The value of a Result that carries no value.
struct Unit {
  friend bool operator==(Unit, Unit) = default;
};

// rara::fail(error) builds the error side of a Result; text-like errors
// become std::string.
template <class E>
auto fail(E&& error) {
  using D = std::decay_t<E>;
  if constexpr (std::is_same_v<D, const char*> || std::is_same_v<D, char*> ||
                std::is_same_v<D, std::string_view>) {
    return std::unexpected<std::string>(std::string(error));
  } else {
    return std::unexpected<D>(std::forward<E>(error));
  }
}

// Result<Unit> success, spelled briefly.
inline Result<Unit> ok() { return Unit{}; }

}  // namespace rara
