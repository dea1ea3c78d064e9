#pragma once
// Connects the meeting session subsystem to the shell's hooks and tray.

namespace rara::app {

class App;

// Installs the session subsystem's teardown and objection behind
// App::sessions(). Without it no session can be started, and the shell's
// default (an always empty slot) holds.
void wire_sessions(App& app);

}  // namespace rara::app
