#pragma once
// The eleven commands whose bodies belong to other subsystems, each routed
// to its subsystem's entry point.

#include <string_view>

#include "app/commands.hpp"

namespace rara::app {

// The runner of a task command, or nothing when the name is not one of them.
CommandRunner routed_command(std::string_view name);

}  // namespace rara::app
