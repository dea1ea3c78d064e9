#include "platform/gtk/quit_signals.hpp"

#include <glib-unix.h>
#include <glib.h>

#include <csignal>

namespace rara::platform::gtk {
namespace {

struct QuitSignal {
  int number;
  std::string_view name;
  guint source = 0;
};

QuitSignal quit_signals[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};

// Never destroyed: a signal may be dispatched while the process ends.
std::function<void(std::string_view)>& handler() {
  static auto* kept = new std::function<void(std::string_view)>();
  return *kept;
}

gboolean on_signal(gpointer data) {
  const auto* signal = static_cast<const QuitSignal*>(data);
  if (handler()) handler()(signal->name);
  return G_SOURCE_CONTINUE;  // a later one is caught too, never fatal
}

}  // namespace

void catch_quit_signals(std::function<void(std::string_view signal_name)> on_quit) {
  handler() = std::move(on_quit);
  for (QuitSignal& signal : quit_signals) {
    if (signal.source == 0) signal.source = g_unix_signal_add(signal.number, on_signal, &signal);
  }
}

}  // namespace rara::platform::gtk
