#pragma once
// The tray's private icon folder below the runtime directory. Its name
// carries the id and start time of the process that made it, so a later
// start can tell a folder left behind by a run that was killed outright
// (its process is gone) from one a running instance still shows icons from.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace rara::platform::gtk {

inline constexpr std::string_view kTrayFolderPrefix = "zuna-tray-";

// A process as the kernel tells it apart: its id and its start time in
// clock ticks since boot. An id alone may already belong to another
// process; the pair never does.
struct ProcessMark {
  pid_t pid = 0;
  unsigned long long start = 0;
  bool operator==(const ProcessMark&) const = default;
};

// The mark of a running process (a zombie counts as gone); nothing when
// there is no such process or /proc cannot tell.
std::optional<ProcessMark> running_process(pid_t pid);

// "zuna-tray-<pid>-<start>-" for that process, followed by six random
// characters in a real folder's name.
std::string tray_folder_stem(const ProcessMark& owner);

// The owner a folder name records; nothing for a name not made by
// tray_folder_stem and mkdtemp.
std::optional<ProcessMark> tray_folder_owner(std::string_view name);

// Makes a fresh folder of this process in `runtime_dir` (mode 0700, under
// a name nobody can guess), creating `runtime_dir` when it is missing.
Result<std::filesystem::path> make_tray_folder(const std::filesystem::path& runtime_dir);

// Removes the tray folders in `runtime_dir` whose owner no longer runs:
// real folders (never a link) of this user, named as ours. Anything else
// stays, and nothing is done when /proc cannot name this very process.
// Answers the folders removed.
std::vector<std::filesystem::path> remove_stale_tray_folders(
    const std::filesystem::path& runtime_dir);

}  // namespace rara::platform::gtk
