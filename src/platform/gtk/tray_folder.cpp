#include "platform/gtk/tray_folder.hpp"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "core/format.hpp"

namespace rara::platform::gtk {
namespace {

constexpr std::size_t kRandomChars = 6;  // what mkdtemp puts in place of XXXXXX

// Reads a whole decimal number from the front of `text` and drops it.
template <class Number>
std::optional<Number> take_number(std::string_view& text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return value;
}

bool take_dash(std::string_view& text) {
  if (text.empty() || text.front() != '-') return false;
  text.remove_prefix(1);
  return true;
}

bool is_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A real folder (not a link to one) that belongs to this user.
bool own_real_folder(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

}  // namespace

std::optional<ProcessMark> running_process(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  std::ifstream in(rara::format("/proc/{}/stat", pid));
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  // The command name in parentheses may hold spaces and parentheses itself;
  // the fields after the last ')' are plain: state first, start time 20th.
  const auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(close + 1));
  std::string state;
  fields >> state;
  if (state.empty() || state == "Z" || state == "X" || state == "x") return std::nullopt;
  std::string field;
  for (int i = 0; i < 18 && fields >> field; ++i) {
  }
  unsigned long long start = 0;
  if (!(fields >> start)) return std::nullopt;
  return ProcessMark{pid, start};
}

std::string tray_folder_stem(const ProcessMark& owner) {
  return rara::format("{}{}-{}-", kTrayFolderPrefix, owner.pid, owner.start);
}

std::optional<ProcessMark> tray_folder_owner(std::string_view name) {
  if (!name.starts_with(kTrayFolderPrefix)) return std::nullopt;
  name.remove_prefix(kTrayFolderPrefix.size());
  const auto pid = take_number<pid_t>(name);
  if (!pid || *pid <= 0 || !take_dash(name)) return std::nullopt;
  const auto start = take_number<unsigned long long>(name);
  if (!start || !take_dash(name)) return std::nullopt;
  if (name.size() != kRandomChars) return std::nullopt;
  for (char c : name)
    if (!is_alnum(c)) return std::nullopt;
  return ProcessMark{*pid, *start};
}

Result<std::filesystem::path> make_tray_folder(const std::filesystem::path& runtime_dir) {
  std::error_code ec;
  std::filesystem::create_directories(runtime_dir, ec);
  // Without /proc the folder still gets this process's id; a start time of
  // 0 never matches a live process, and the clean-up then does nothing.
  const ProcessMark self = running_process(::getpid()).value_or(ProcessMark{::getpid(), 0});
  std::string pattern = (runtime_dir / (tray_folder_stem(self) + "XXXXXX")).string();
  // mkdtemp makes the folder with mode 0700 under a name nobody can guess.
  if (::mkdtemp(pattern.data()) == nullptr) {
    return fail(rara::format("cannot create the tray icon folder in {}: {}", runtime_dir.string(),
                             std::generic_category().message(errno)));
  }
  return std::filesystem::path(pattern);
}

std::vector<std::filesystem::path> remove_stale_tray_folders(
    const std::filesystem::path& runtime_dir) {
  std::vector<std::filesystem::path> removed;
  // When /proc cannot tell this process, it cannot tell any other either,
  // and every folder would look abandoned.
  if (!running_process(::getpid())) return removed;
  std::error_code ec;
  std::filesystem::directory_iterator it(runtime_dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::filesystem::path path = it->path();
    const auto owner = tray_folder_owner(path.filename().string());
    if (!owner || running_process(owner->pid) == owner) continue;
    if (!own_real_folder(path)) continue;
    // remove_all deletes links inside the folder, never what they point to.
    std::error_code removing;
    std::filesystem::remove_all(path, removing);
    if (!removing) removed.push_back(path);
  }
  return removed;
}

}  // namespace rara::platform::gtk
