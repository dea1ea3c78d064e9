#pragma once
// Connects the meeting session subsystem to the shell: its environment
// (session slot, store slot, events, audio, model files, engine loading),
// the teardown the page and window hooks run, and the tray's objection.

#include <cstddef>
#include <filesystem>
#include <string>

#include "core/result.hpp"

namespace rara::app {

class App;

// Installs the session environment factory and the session control behind
// App::sessions().
void wire_sessions(App& app);

// The weights file of a downloaded model, or the start's refusal text.
Result<std::filesystem::path> resolve_session_model(const std::filesystem::path& models_dir,
                                                    const std::string& model_id);

}  // namespace rara::app
