/*
 * Creates a uniquely named directory when a `TempDir` is built and deletes it with its contents
 * when that object goes out of scope, so paths taken from it are good only until then. The write
 * helpers create missing parent directories and replace an existing file.
 */
#pragma once
// A private scratch directory per test, removed afterwards, and helpers to
// lay out model files in it (sparse where only the length matters).

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace rara::models::test {

class TempDir {
 public:
  TempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "zuna-models-XXXXXX").string();
    // `mkdtemp` writes the chosen name over the X's in place, so it needs the string's own
    // writable buffer.
    if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
  }
  ~TempDir() {
    std::error_code ec;
    // A test may have taken away rights on this directory, which would block the removal. Errors
    // go into `ec`, because a destructor must not throw.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  // A copy would delete the same directory a second time, or while the other is still in use.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Writes `head` and extends the file (sparsely) to `length` bytes.
inline void write_sparse(const std::filesystem::path& path, std::uint64_t length,
                         std::string_view head = {}) {
  std::filesystem::create_directories(path.parent_path());
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) throw std::runtime_error("open failed: " + path.string());
  if (!head.empty() && ::write(fd, head.data(), head.size()) != static_cast<ssize_t>(head.size()))
    throw std::runtime_error("write failed");
  // Sets the exact length both ways: a `head` longer than `length` is cut off.
  if (::ftruncate(fd, static_cast<off_t>(length)) != 0)
    throw std::runtime_error("ftruncate failed");
  ::close(fd);
}

inline void write_file(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

// A file that cannot be opened gives an empty string, not an error.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace rara::models::test
