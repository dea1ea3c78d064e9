#pragma once
// The commands' long-lived state, built once by the setup hook and looked up
// through the application for the life of the process.

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/json.hpp"
#include "models/download_guard.hpp"
#include "platform/http_client.hpp"
#include "probe/state.hpp"
#include "session/slot.hpp"
#include "store/shared_store.hpp"

namespace rara::app {

// The opened transcript store, or the display text of the error that
// opening it gave. Set once by the setup hook, never changed.
using store::StoreSlot;

struct RaraState {
  // Type name as it appears in error texts.
  static constexpr std::string_view kTypeName = "zuna_rara_lib::commands::RaraState";

  RaraState(std::filesystem::path app_dir_, StoreSlot store_,
            std::shared_ptr<platform::HttpClient> http_client_)
      : models_dir(app_dir_ / "models"),
        http_client(std::move(http_client_)),
        store(std::move(store_)),
        app_dir(std::move(app_dir_)) {}

  RaraState(const RaraState&) = delete;
  RaraState& operator=(const RaraState&) = delete;

  // Folder of the speech-model files (not created at start-up).
  const std::filesystem::path models_dir;
  // The one HTTP client of the application; copies share its connections.
  const std::shared_ptr<platform::HttpClient> http_client;

  // Model downloads in progress (model ids and encoder directory names);
  // its lock is held for one insertion or removal, never across a wait.
  models::DownloadSet downloads;

  // The one live or finishing meeting session.
  session::SessionSlot session;

  const StoreSlot store;
  const std::filesystem::path app_dir;

  // The probe's phase, its cached verdict and its running flag.
  probe::ProbeState probe;

  // The opened store, or nothing when the slot holds the open error.
  std::shared_ptr<store::SharedStore> shared_store() const {
    auto* s = std::get_if<std::shared_ptr<store::SharedStore>>(&store);
    return s ? *s : nullptr;
  }
  // The open error text, or nothing when the store is open.
  const std::string* store_error() const { return std::get_if<std::string>(&store); }
};

}  // namespace rara::app
