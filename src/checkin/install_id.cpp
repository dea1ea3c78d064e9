/*
 * Reads the installation identifier from its file, or draws random bytes, formats them as a UUID
 * and stores the text. Loading runs under one process-wide mutex, from the first read to the final
 * rename. A new identifier is handed out only after it has been stored.
 */
#include "checkin/install_id.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <sstream>
#include <system_error>

#include "checkin/text_file.hpp"
#include "core/unicode.hpp"
#include "platform/private_files.hpp"
#include "platform/random.hpp"

namespace rara::checkin {
namespace {

constexpr std::size_t kIdLength = 36;

// Offsets of the hyphens in the 36-character text, after groups of 8, 4, 4 and 4 digits.
bool is_hyphen_position(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Writes all bytes, repeating interrupted writes; a write that takes nothing
// is a failure.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Writes the identifier to a temporary file beside the target and renames it
// into place.
bool store(const std::filesystem::path& dir, const std::string& id) {
  // A true result means the directory could not be made ready.
  if (platform::create_private_dirs(dir)) return false;
  std::filesystem::path target = dir / std::string(kInstallIdFile);
  // The process id keeps two processes from writing the same temporary file. Being in the same
  // directory as the target, it can be renamed without crossing file systems.
  std::filesystem::path temp =
      dir / (std::string(kInstallIdFile) + ".tmp-" + std::to_string(::getpid()));
  // O_TRUNC clears what an earlier run may have left under this name; 0600 limits a new file to
  // its owner.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool written = write_all(fd, id);
  // close() can report a write error that write() did not, so its failure also prevents the
  // rename.
  if (::close(fd) != 0) written = false;
  std::error_code ec;
  if (written) {
    std::filesystem::rename(temp, target, ec);
    if (!ec) return true;
  }
  std::filesystem::remove(temp, ec);
  return false;
}

std::mutex& install_id_mutex() {
  static std::mutex* mutex = new std::mutex;  // never destroyed: callers may run at exit
  return *mutex;
}

}  // namespace

std::optional<std::string> normalise_install_id(std::string_view text) {
  std::string id = unicode::to_lower_ascii(unicode::trim(text));
  if (id.size() != kIdLength) return std::nullopt;
  for (std::size_t i = 0; i < id.size(); ++i) {
    if (is_hyphen_position(i) ? id[i] != '-' : !is_lower_hex(id[i])) return std::nullopt;
  }
  return id;
}

std::string format_uuid_v4(std::array<std::byte, 16> bytes) {
  // Keeps the low four bits and sets the high digit to 4: 0xFF becomes 0x4F. The next line keeps
  // six bits, so 0xFF becomes 0xBF and that digit is 8, 9, a or b.
  bytes[6] = (bytes[6] & std::byte{0x0F}) | std::byte{0x40};
  bytes[8] = (bytes[8] & std::byte{0x3F}) | std::byte{0x80};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(kIdLength);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // These byte indexes put hyphens at text offsets 8, 13, 18 and 23, as is_hyphen_position()
    // expects.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    auto b = std::to_integer<unsigned>(bytes[i]);
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0x0F]);
  }
  return out;
}

std::optional<std::string> load_or_create_install_id(const std::filesystem::path& app_dir) {
  std::lock_guard lock(install_id_mutex());
  if (auto text = read_utf8_file(app_dir / std::string(kInstallIdFile))) {
    // Text of the wrong shape falls through and is replaced by a new identifier.
    if (auto id = normalise_install_id(*text)) return id;
  }
  std::array<std::byte, 16> bytes{};
  if (!platform::fill_random(bytes)) return std::nullopt;
  std::string id = format_uuid_v4(bytes);
  if (!store(app_dir, id)) return std::nullopt;
  return id;
}

}  // namespace rara::checkin
