#pragma once
// The setup hook: runs once on the main thread after the window "main"
// exists and before any page load or command is handled.

#include <filesystem>

#include "app/tray_appearance.hpp"
#include "core/result.hpp"
#include "store/shared_store.hpp"

namespace rara::app {

class App;

// Creates the application directory (0700) and takes group and other
// permissions away from everything in it; failures are logged and start-up
// goes on.
void make_app_dir_private(const std::filesystem::path& app_dir);

// Opens the transcript store at "meetings/transcripts.db" below the
// application directory. A failure is logged and its display text becomes
// the slot's value: the program runs on without saving meetings.
store::StoreSlot open_store(const std::filesystem::path& app_dir);

// Resolves the application directory, makes it private, opens the store, registers RaraState
// (with a shared HTTP client), installs the tray indicator. The error (no
// application directory, no tray icon) ends start-up.
Result<Unit> setup_app(App& app, tray::EnvLookup getenv_fn);

}  // namespace rara::app
