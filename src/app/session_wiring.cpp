#include "app/session_wiring.hpp"

#include "app/app.hpp"

namespace rara::app {

void wire_sessions(App&) {}

}  // namespace rara::app
