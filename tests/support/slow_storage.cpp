/*
 * Wraps SQLite's default VFS in one that delays file writes, and offers two ways to look at a
 * store from outside. SlowStorage registers the wrapper as the default; slow_open then places a
 * SlowFile in front of each real file, and its method table forwards calls to the real methods,
 * with slow_write counting and sleeping first. The delay and the counter are globals, since
 * SQLite's callbacks get no SlowStorage to ask. committed_meeting queries through a connection of
 * its own, and store_files_holding searches the raw files.
 */
#include "support/slow_storage.hpp"

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "store/sqlite.hpp"

namespace rara::testing {
namespace {

std::atomic<std::int64_t> write_delay_ms{0};
std::atomic<std::uint64_t> writes_begun{0};

// A file of the slow storage: our methods, then the real file right behind.
struct SlowFile {
  // Must come first: SQLite knows the file as a sqlite3_file pointer, and the casts here rely on
  // both having the same address.
  sqlite3_file base;
  sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

sqlite3_file* real_of(sqlite3_file* file) { return reinterpret_cast<SlowFile*>(file)->real(); }
const sqlite3_io_methods* methods_of(sqlite3_file* file) { return real_of(file)->pMethods; }

int slow_write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  // Counted before the sleep, so a test can see a write that is still waiting. The delay is read
  // once per write; a change leaves a write already asleep as it is.
  writes_begun.fetch_add(1);
  if (const auto ms = write_delay_ms.load(); ms > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  return methods_of(file)->xWrite(real_of(file), data, amount, offset);
}

// The forwards below pass the real file, not the wrapper, because the real methods find their own
// state behind the pointer they get.
int close(sqlite3_file* f) { return methods_of(f)->xClose(real_of(f)); }
int read(sqlite3_file* f, void* d, int n, sqlite3_int64 o) {
  return methods_of(f)->xRead(real_of(f), d, n, o);
}
int truncate(sqlite3_file* f, sqlite3_int64 size) {
  return methods_of(f)->xTruncate(real_of(f), size);
}
int sync(sqlite3_file* f, int flags) { return methods_of(f)->xSync(real_of(f), flags); }
int file_size(sqlite3_file* f, sqlite3_int64* size) {
  return methods_of(f)->xFileSize(real_of(f), size);
}
int lock(sqlite3_file* f, int level) { return methods_of(f)->xLock(real_of(f), level); }
int unlock(sqlite3_file* f, int level) { return methods_of(f)->xUnlock(real_of(f), level); }
int check_reserved(sqlite3_file* f, int* out) {
  return methods_of(f)->xCheckReservedLock(real_of(f), out);
}
int file_control(sqlite3_file* f, int op, void* arg) {
  return methods_of(f)->xFileControl(real_of(f), op, arg);
}
int sector_size(sqlite3_file* f) { return methods_of(f)->xSectorSize(real_of(f)); }
int device_characteristics(sqlite3_file* f) {
  return methods_of(f)->xDeviceCharacteristics(real_of(f));
}
int shm_map(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
  return methods_of(f)->xShmMap(real_of(f), page, size, extend, out);
}
int shm_lock(sqlite3_file* f, int offset, int n, int flags) {
  return methods_of(f)->xShmLock(real_of(f), offset, n, flags);
}
void shm_barrier(sqlite3_file* f) { methods_of(f)->xShmBarrier(real_of(f)); }
int shm_unmap(sqlite3_file* f, int remove) { return methods_of(f)->xShmUnmap(real_of(f), remove); }
int fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
  return methods_of(f)->xFetch(real_of(f), offset, amount, out);
}
int unfetch(sqlite3_file* f, sqlite3_int64 offset, void* page) {
  return methods_of(f)->xUnfetch(real_of(f), offset, page);
}

// Version 3 of the methods, as the unix VFS has; a real file of an older
// version gets only what it has (see slow_open).
const sqlite3_io_methods slow_methods = {
    3,
    close,
    read,
    slow_write,
    truncate,
    sync,
    file_size,
    lock,
    unlock,
    check_reserved,
    file_control,
    sector_size,
    device_characteristics,
    shm_map,
    shm_lock,
    shm_barrier,
    shm_unmap,
    fetch,
    unfetch,
};

sqlite3_vfs* real_vfs = nullptr;
sqlite3_vfs slow_vfs;

int slow_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  auto* slow = reinterpret_cast<SlowFile*>(file);
  slow->base.pMethods = nullptr;
  int rc = real_vfs->xOpen(real_vfs, name, slow->real(), flags, out_flags);
  // SQLite calls xClose only on a file whose methods are set.
  if (rc == SQLITE_OK && slow->real()->pMethods != nullptr) {
    // The table above promises the version 3 methods, so an older real file would leave shm or
    // fetch calls with nothing to forward to. Such a file is closed here and the open fails.
    if (slow->real()->pMethods->iVersion < 3) {
      slow->real()->pMethods->xClose(slow->real());
      return SQLITE_CANTOPEN;
    }
    slow->base.pMethods = &slow_methods;
  }
  return rc;
}

}  // namespace

SlowStorage::SlowStorage() {
  // Done once per process, before the wrapper is first registered: a later lookup of the default
  // could find the wrapper, which would then forward to itself.
  static std::once_flag once;
  std::call_once(once, [] {
    sqlite3_initialize();
    real_vfs = sqlite3_vfs_find(nullptr);
    slow_vfs = *real_vfs;
    // SQLite allocates this many bytes per file: the wrapper's part plus what the real VFS asks
    // for, so 8 and 120 would make 128.
    slow_vfs.szOsFile = static_cast<int>(sizeof(SlowFile)) + real_vfs->szOsFile;
    slow_vfs.zName = "zuna-slow-storage";
    slow_vfs.pNext = nullptr;
    slow_vfs.xOpen = slow_open;
  });
  sqlite3_vfs_register(&slow_vfs, /*makeDflt=*/1);
}

// The file methods stay: connections opened meanwhile still use them.
SlowStorage::~SlowStorage() {
  set_write_delay(std::chrono::milliseconds(0));
  sqlite3_vfs_unregister(&slow_vfs);
}

void SlowStorage::set_write_delay(std::chrono::milliseconds delay) {
  write_delay_ms.store(delay.count());
}

// The qualified name reaches the global counter rather than this method. It is not reset between
// SlowStorage objects, so a test should compare two readings.
std::uint64_t SlowStorage::writes_begun() const { return rara::testing::writes_begun.load(); }

std::optional<CommittedMeeting> committed_meeting(const std::filesystem::path& database,
                                                  const std::string& meeting_id) {
  auto db = store::sqlite::Connection::open(database.string());
  if (!db) return std::nullopt;
  auto stmt = db->prepare(
      "SELECT ended_at, complete, (SELECT count(*) FROM segments WHERE meeting_id = ?1) "
      "FROM meetings WHERE id = ?1");
  if (!stmt) return std::nullopt;
  stmt->bind_text(1, meeting_id);
  auto row = stmt->step();
  if (!row || !*row) return std::nullopt;
  CommittedMeeting m;
  // A null ended_at stays an empty optional, distinct from a time of 0.
  if (stmt->column_class(0) != store::sqlite::StorageClass::Null) m.ended_at = stmt->column_int(0);
  m.complete = stmt->column_int(1) != 0;
  m.segments = static_cast<std::size_t>(stmt->column_int(2));
  stmt->reset();
  return m;
}

std::vector<std::string> store_files_holding(const std::filesystem::path& database,
                                             std::string_view needle) {
  std::vector<std::string> holding;
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const std::filesystem::path file = database.string() + suffix;
    std::ifstream in(file, std::ios::binary);
    if (!in) continue;
    // Raw bytes also show text left in freed pages or old log frames, which a query would not
    // return.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.find(needle) != std::string::npos) holding.push_back(file.filename().string());
  }
  return holding;
}

}  // namespace rara::testing
