// The library behind SlowWrites (slow_writes.hpp), preloaded into the real
// program. SQLite writes its database, write-ahead log and shared-memory
// file through pwrite64, which it looks up like any other symbol, so the
// definitions here come before the C library's. A write may come from any
// of the program's threads, even from a signal handler (a wake-up pipe), so
// the way to the real write is plain system calls until the path is known
// to lie under the folder: no allocation, no lock, no lazy look-up.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "quit_signal/slow_writes.hpp"

namespace {

using WriteFn = ssize_t (*)(int, const void*, size_t);
using PwriteFn = ssize_t (*)(int, const void*, size_t, off_t);
using Pwrite64Fn = ssize_t (*)(int, const void*, size_t, off64_t);

// The C library's own functions, looked up when the library is loaded,
// before the program's code runs.
WriteFn real_write = nullptr;
PwriteFn real_pwrite = nullptr;
Pwrite64Fn real_pwrite64 = nullptr;
// The settings, read once.
const char* folder = nullptr;
const char* delay_file = nullptr;
const char* slowed_log = nullptr;

// Whether `fd` is a file under the folder; its path goes to `path`.
bool under_folder(int fd, char (&path)[4096]) {
  if (folder == nullptr || *folder == '\0' || fd < 0) return false;
  char link[32] = "/proc/self/fd/";
  char digits[12];
  int count = 0;
  for (unsigned v = static_cast<unsigned>(fd); count == 0 || v != 0; v /= 10)
    digits[count++] = static_cast<char>('0' + v % 10);
  char* end = link + strlen(link);
  while (count > 0) *end++ = digits[--count];
  *end = '\0';
  const ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return false;
  path[n] = '\0';
  const size_t len = strlen(folder);
  return strncmp(path, folder, len) == 0 && path[len] == '/';
}

long delay_ms() {
  if (delay_file == nullptr) return 0;
  const int fd = open(delay_file, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[32];
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return 0;
  text[n] = '\0';
  return strtol(text, nullptr, 10);
}

void note_slowed(const char* path) {
  if (slowed_log == nullptr) return;
  const int fd = open(slowed_log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  char line[4097];
  const int n = snprintf(line, sizeof line, "%s\n", path);
  if (n > 0) real_write(fd, line, static_cast<size_t>(n));
  close(fd);
}

// Leaves errno as the caller had it: the write that follows sets it.
void wait_if_slowed(int fd) {
  const int saved_errno = errno;
  char path[4096];
  if (under_folder(fd, path)) {
    if (const long ms = delay_ms(); ms > 0) {
      note_slowed(path);
      timespec left{ms / 1000, (ms % 1000) * 1000000};
      while (nanosleep(&left, &left) != 0 && errno == EINTR) {
      }
    }
  }
  errno = saved_errno;
}

__attribute__((constructor)) void load() {
  real_write = reinterpret_cast<WriteFn>(dlsym(RTLD_NEXT, "write"));
  real_pwrite = reinterpret_cast<PwriteFn>(dlsym(RTLD_NEXT, "pwrite"));
  real_pwrite64 = reinterpret_cast<Pwrite64Fn>(dlsym(RTLD_NEXT, "pwrite64"));
  folder = getenv(rara::testing::kSlowWritesUnder);
  delay_file = getenv(rara::testing::kSlowWritesDelayFile);
  slowed_log = getenv(rara::testing::kSlowWritesLog);
  // The processes the program starts (its web views) do not load it.
  unsetenv("LD_PRELOAD");
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* data, size_t size) {
  wait_if_slowed(fd);
  return real_write(fd, data, size);
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
  wait_if_slowed(fd);
  return real_pwrite(fd, data, size, offset);
}

ssize_t pwrite64(int fd, const void* data, size_t size, off64_t offset) {
  wait_if_slowed(fd);
  return real_pwrite64(fd, data, size, offset);
}

}  // extern "C"
