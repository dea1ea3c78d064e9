#pragma once
// Small POSIX file helpers shared by the transfer and the unpacking.

#include <cstddef>

namespace rara::models {

// Owns a file descriptor; closes it unless released.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Hands the descriptor over (for a close whose result matters).
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// Writes every byte, repeating interrupted and partial writes; false with
// errno set on failure.
bool write_all(int fd, const void* data, std::size_t size);

}  // namespace rara::models
