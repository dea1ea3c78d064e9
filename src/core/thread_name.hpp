#pragma once

#include <string_view>

namespace rara::core {

// Names the calling thread. The kernel keeps at most 15 bytes; longer names
// are cut on a UTF-8 boundary. Logs may use the full name.
void set_thread_name(std::string_view name);

}  // namespace rara::core
