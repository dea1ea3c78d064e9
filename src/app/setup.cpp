#include "app/setup.hpp"

#include <memory>

#include "app/app.hpp"
#include "app/commands.hpp"
#include "app/tray.hpp"
#include "checkin/checkin.hpp"
#include "core/log.hpp"
#include "platform/http_client.hpp"
#include "platform/private_files.hpp"
#include "store/transcript_store.hpp"

namespace rara::app {

void make_app_dir_private(const std::filesystem::path& app_dir) {
  if (auto ec = platform::create_private_dirs(app_dir)) {
    log::warn(kCommandsLogTarget, "could not create the application folder {}: {}", app_dir,
              ec.message());
    return;
  }
  // Installations made before everything was created private keep their
  // files readable to others until they are narrowed here.
  if (auto narrowed = platform::narrow_to_owner(app_dir); !narrowed)
    log::warn(kCommandsLogTarget, "{}", narrowed.error());
}

store::StoreSlot open_store(const std::filesystem::path& app_dir) {
  // One relative piece with a forward slash, as it appears in the log lines.
  std::filesystem::path path = app_dir / "meetings/transcripts.db";
  auto opened = store::TranscriptStore::open_unencrypted(path);
  if (opened) {
    log::info(kCommandsLogTarget, "store: local transcript store ready at {}", path);
    return store::SharedStore::make(std::move(*opened));
  }
  std::string text = opened.error().display();
  log::error(kCommandsLogTarget,
             "store: the local transcript store at {} could not be opened \u2014 meetings will "
             "NOT be saved: {}",
             path, text);
  return text;
}

Result<Unit> setup_app(App& app, tray::EnvLookup getenv_fn) {
  auto dir = app.resolve_app_dir();
  if (!dir) return fail(dir.error());
  make_app_dir_private(*dir);
  store::StoreSlot store = open_store(*dir);
  // Default settings: connect time-out and low-speed abort, no total limit
  // (model files are large). A client that cannot be built throws: fatal.
  auto http = std::make_shared<platform::HttpClient>();
  app.manage(std::make_unique<RaraState>(*dir, std::move(store), std::move(http)));
  if (auto tray = tray::install_indicator(app, getenv_fn); !tray) return tray;
  // Release builds check in 30 s after launch and every six hours; the task
  // lives as long as the process, which ends without tearing threads down.
  checkin::CheckinSettings checkin;
  checkin.app_dir = [d = *dir]() -> Result<std::filesystem::path> { return d; };
  if (auto task = checkin::register_checkin(std::move(checkin))) task->detach();
  return ok();
}

}  // namespace rara::app
