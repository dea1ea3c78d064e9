#pragma once
// Slow storage for the real program: a library preloaded into it (built
// from slow_writes_preload.cpp, never installed nor linked into anything)
// makes every write to a file under one folder first wait the delay a
// control file names, in milliseconds, read again at each write. The delay
// is none until the test writes one, so the program starts at full speed.
// Each slowed write adds its file's path as a line to a log, so a test sees
// that the slowing did apply.
//
//   SlowWrites slow(store_folder, desktop->dir().path());
//   ... launch `slow.launch_prefix()` followed by the program ...
//   slow.set_delay(std::chrono::milliseconds(400));

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace rara::testing {

// The library's settings, read from its environment.
inline constexpr char kSlowWritesUnder[] = "ZUNA_TEST_SLOW_WRITES_UNDER";
inline constexpr char kSlowWritesDelayFile[] = "ZUNA_TEST_SLOW_WRITES_DELAY_FILE";
inline constexpr char kSlowWritesLog[] = "ZUNA_TEST_SLOW_WRITES_LOG";

// The test's side, for targets told where the library is built.
#ifdef ZUNA_SLOW_WRITES_LIBRARY
class SlowWrites {
 public:
  // `folder` need not exist yet; the control file and the log live in
  // `control_dir`.
  SlowWrites(const std::filesystem::path& folder, const std::filesystem::path& control_dir)
      // The library compares with the paths the kernel reports, which are
      // free of symbolic links.
      : folder_(std::filesystem::weakly_canonical(folder)),
        delay_file_(control_dir / "write-delay-ms"),
        log_(control_dir / "slowed-writes.log") {
    set_delay(std::chrono::milliseconds(0));
  }

  // `env` with the library and its settings, to put before the program on
  // its command line: only the program loads the library, and it keeps it
  // from the processes it starts.
  std::vector<std::string> launch_prefix() const {
    return {"env", std::string("LD_PRELOAD=") + ZUNA_SLOW_WRITES_LIBRARY,
            std::string(kSlowWritesUnder) + "=" + folder_.string(),
            std::string(kSlowWritesDelayFile) + "=" + delay_file_.string(),
            std::string(kSlowWritesLog) + "=" + log_.string()};
  }

  // Written whole and then renamed, so a write never reads half a number.
  void set_delay(std::chrono::milliseconds delay) const {
    const auto next = delay_file_.string() + ".tmp";
    std::ofstream(next) << delay.count() << "\n";
    std::filesystem::rename(next, delay_file_);
  }

  // How many writes have been slowed so far.
  std::size_t slowed_writes() const {
    std::ifstream in(log_);
    std::size_t lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
  }

 private:
  std::filesystem::path folder_;
  std::filesystem::path delay_file_;
  std::filesystem::path log_;
};
#endif

}  // namespace rara::testing
