#include "app/command_routes.hpp"

#include <utility>

namespace rara::app {
namespace {

struct Route {
  std::string_view name;
  CommandRunner runner;  // null: the owning subsystem is not wired yet
};

constexpr Route kRoutes[] = {
    {"rara_list_models", nullptr},
    {"rara_start_probe", nullptr},
    {"rara_probe_state", nullptr},
    {"rara_list_devices", nullptr},
    {"rara_stop_session", nullptr},
    {"rara_start_session", nullptr},
    {"rara_list_meetings", nullptr},
    {"rara_purge_meeting", nullptr},
    {"rara_download_model", nullptr},
    {"rara_object_session", nullptr},
    {"rara_load_transcript", nullptr},
};

}  // namespace

CommandRunner routed_command(std::string_view name) {
  for (const Route& route : kRoutes) {
    if (route.name == name) return route.runner;
  }
  return nullptr;
}

}  // namespace rara::app
