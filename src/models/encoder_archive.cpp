/*
 * Unpacks a downloaded encoder archive into a staging directory and moves the result into place.
 * install_encoder drives the work: it sets a byte budget, calls unpack_encoder_archive, then
 * checks the report and the unpacked tree before it replaces the installed directory. The kind of
 * an error decides what happens to the archive: one that is damaged or has unacceptable content is
 * deleted, while a local failure such as a full disk keeps it for another try. Entry names pass a
 * component check before a path is built from them.
 */
#include "models/encoder_archive.hpp"

#include <fcntl.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <limits>

#include "core/format.hpp"
#include "core/log.hpp"
#include "core/unicode.hpp"
#include "models/file_io.hpp"
#include "platform/private_files.hpp"

namespace rara::models::manager {

namespace {

constexpr std::string_view kTarget = "zuna_rara_lib::models::manager";
constexpr std::size_t kCopyBuffer = 8192;

// The InvalidData kind makes is_archive_error true, and with it install_encoder deletes the
// archive. Use this only for faults of the archive, not of the local system.
IoError invalid_data(std::string text) {
  return IoError::custom(IoKind::InvalidData, std::move(text));
}

std::string unzip_error_text(int code) {
  switch (code) {
    case UNZ_CRCERROR:
      return "invalid checksum";
    case UNZ_BADZIPFILE:
      return "invalid Zip archive: unsupported or damaged entry";
    case UNZ_PARAMERROR:
      return "invalid Zip archive: bad parameter";
    case UNZ_INTERNALERROR:
      return "invalid Zip archive: internal error";
    case Z_DATA_ERROR:
      return "invalid Zip archive: corrupt deflate stream";
    case Z_MEM_ERROR:
      return "out of memory while decompressing";
    case UNZ_EOF:
      return "unexpected end of Zip archive";
    default:
      return rara::format("invalid Zip archive (error {})", code);
  }
}

// Finder metadata that macOS adds to archives; one such component anywhere in the path is enough.
bool is_packaging_junk(const std::vector<std::string>& components) {
  for (const auto& c : components)
    if (c == "__MACOSX" || c == ".DS_Store" || c.starts_with("._")) return true;
  return false;
}

// Closes the archive on every way out. It must not be copied, as both copies would close the same
// handle.
struct Archive {
  unzFile zip = nullptr;
  ~Archive() {
    if (zip) unzClose(zip);
  }
};

// Every component of `target` after those of `root` is a plain name, and
// there is at least one.
bool contained(const std::filesystem::path& root, const std::filesystem::path& target) {
  // Compares components, not characters, so /m/stage2 does not count as inside /m/stage. The root
  // must have no trailing slash, which would add an empty last component that matches nothing.
  auto r = root.begin(), t = target.begin();
  for (; r != root.end(); ++r, ++t)
    if (t == target.end() || *r != *t) return false;
  if (t == target.end()) return false;
  for (; t != target.end(); ++t)
    if (*t == ".." || *t == "." || t->empty()) return false;
  return true;
}

// For archives whose content is refused. The staging directory goes first, and the archive stays
// if that removal fails.
Result<Unit, ModelError> remove_both(const std::filesystem::path& staging,
                                     const std::filesystem::path& archive) {
  if (auto r = remove_dir_if_present(staging); !r) return r;
  return remove_file_if_present(archive);
}

}  // namespace

bool is_archive_error(const IoError& error) {
  return error.kind == IoKind::InvalidData || error.kind == IoKind::UnexpectedEof;
}

// Splits an entry name at both kinds of slash. Nothing is returned for an unsafe name, and an
// empty list for a harmless one without parts, such as "./". "a//./b\c" gives a, b and c; "a/../b"
// is refused outright, not resolved.
std::optional<std::vector<std::string>> safe_entry_components(std::string_view name) {
  if (!name.empty() && (name.front() == '/' || name.front() == '\\')) return std::nullopt;
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The comparison includes the size itself: after a trailing separator one last empty part is
  // read and dropped, and start then moves past the end.
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    auto part = name.substr(start, end - start);
    if (part == "..") return std::nullopt;
    // A colon could mark a drive, as in "C:x", and a NUL would cut the path short in system calls.
    if (part.find(':') != std::string_view::npos || part.find('\0') != std::string_view::npos)
      return std::nullopt;
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = end + 1;
  }
  return parts;
}

Result<UnpackReport, IoError> unpack_encoder_archive(const std::filesystem::path& archive,
                                                     const std::filesystem::path& staging,
                                                     std::string_view encoder_dir,
                                                     std::uint64_t budget) {
  {
    // unzOpen64 gives no reason for a failure. Opening the file here first reports a missing or
    // unreadable file with its errno, so that it is not taken for a damaged archive.
    UniqueFd probe(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
    if (!probe.valid()) return fail(IoError::from_errno(errno));
  }
  Archive zip{unzOpen64(archive.c_str())};
  if (!zip.zip)
    return fail(invalid_data("invalid Zip archive: could not find central directory end"));
  unz_global_info64 global{};
  if (int rc = unzGetGlobalInfo64(zip.zip, &global); rc != UNZ_OK)
    return fail(invalid_data(unzip_error_text(rc)));

  if (auto ec = platform::create_private_dirs(staging)) return fail(IoError::from_error_code(ec));

  UnpackReport report;
  std::array<char, kCopyBuffer> buffer{};
  for (std::uint64_t index = 0; index < global.number_entry; ++index) {
    int rc = index == 0 ? unzGoToFirstFile(zip.zip) : unzGoToNextFile(zip.zip);
    if (rc != UNZ_OK) return fail(invalid_data(unzip_error_text(rc)));

    // The first call only learns the length of the name; the second fills a buffer of exactly that
    // size.
    unz_file_info64 info{};
    if (rc = unzGetCurrentFileInfo64(zip.zip, &info, nullptr, 0, nullptr, 0, nullptr, 0);
        rc != UNZ_OK)
      return fail(invalid_data(unzip_error_text(rc)));
    std::string raw(info.size_filename, '\0');
    if (rc =
            unzGetCurrentFileInfo64(zip.zip, &info, raw.data(), raw.size(), nullptr, 0, nullptr, 0);
        rc != UNZ_OK)
      return fail(invalid_data(unzip_error_text(rc)));
    if (info.flag & 1u) return fail(invalid_data("Password required to decrypt file"));
    if (info.compression_method != 0 && info.compression_method != Z_DEFLATED)
      return fail(invalid_data("Compression method not supported"));
    // Names are taken as UTF-8, with anything else replaced; a NUL stays.
    std::string name = unicode::decode_lossy(raw);

    // Directory entries are skipped, as the parents of each file are created when it is written.
    // An empty directory in the archive therefore does not appear in staging.
    if (name.empty() || name.back() == '/' || name.back() == '\\') continue;
    auto components = safe_entry_components(name);
    // Drops one leading encoder_dir, so archives with and without that top folder unpack alike:
    // "x.mlmodelc/weights/w.bin" becomes "weights/w.bin" when encoder_dir is "x.mlmodelc".
    if (components && !components->empty() && !is_packaging_junk(*components) &&
        components->front() == encoder_dir)
      components->erase(components->begin());
    // An unsafe name has no components and falls through, to be reported below and not skipped as
    // junk.
    if (components && (components->empty() || is_packaging_junk(*components))) continue;

    std::filesystem::path target = staging;
    if (components)
      for (const auto& c : *components) target /= c;
    if (!components || !contained(staging, target)) {
      // Unpacking goes on so that the report can count all unsafe entries; install_encoder then
      // refuses the whole archive.
      report.unsafe_entries.push_back(name);
      continue;
    }

    if (auto ec = platform::create_private_dirs(target.parent_path()))
      return fail(IoError::from_error_code(ec));
    // Regular files only: never follow or create a link.
    UniqueFd out(
        ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.valid()) return fail(IoError::from_errno(errno));

    if (rc = unzOpenCurrentFile(zip.zip); rc != UNZ_OK)
      return fail(invalid_data(unzip_error_text(rc)));
    std::uint64_t room = budget > report.bytes ? budget - report.bytes : 0;
    // One byte more than fits is allowed, as proof that the entry is too large. With a budget of
    // 100 and 90 bytes used, room is 10 and limit 11; reading an eleventh byte fails the check
    // after the loop. The size stated in the archive is not relied on.
    std::uint64_t limit = room == std::numeric_limits<std::uint64_t>::max() ? room : room + 1;
    std::uint64_t written = 0;
    while (written < limit) {
      auto want = static_cast<unsigned>(std::min<std::uint64_t>(buffer.size(), limit - written));
      int n = unzReadCurrentFile(zip.zip, buffer.data(), want);
      if (n == 0) break;
      if (n < 0) {
        // Saved first, because closing the entry may change errno.
        int err = errno;
        unzCloseCurrentFile(zip.zip);
        // A damaged compressed stream is damage in the archive, like a
        // checksum mismatch: the archive must not be kept and retried.
        if (n == UNZ_ERRNO) return fail(IoError::from_errno(err));
        return fail(invalid_data(unzip_error_text(n)));
      }
      if (!write_all(out.get(), buffer.data(), static_cast<std::size_t>(n))) {
        int err = errno;
        unzCloseCurrentFile(zip.zip);
        return fail(IoError::from_errno(err));
      }
      written += static_cast<std::uint64_t>(n);
    }
    rc = unzCloseCurrentFile(zip.zip);
    // Closing verifies the checksum of a fully read entry. An entry stopped at its limit skips
    // this, so that the budget error below is the one reported.
    if (rc != UNZ_OK && written < limit) return fail(invalid_data(unzip_error_text(rc)));
    // Closed by hand because a delayed write error can surface here, which a destructor could not
    // report.
    if (::close(out.release()) != 0) return fail(IoError::from_errno(errno));

    // Counts bytes written, not space used: two entries with the same name overwrite one file but
    // are both charged to the budget.
    report.bytes += written;
    report.files += 1;
    if (report.bytes > budget)
      return fail(invalid_data(rara::format(
          "archive expands past its {}-byte budget (decompression bomb?) \u2014 refused at `{}`",
          budget, name)));
  }
  return report;
}

Result<Unit, ModelError> remove_dir_if_present(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  if (ec && ec != std::errc::no_such_file_or_directory)
    return fail(ModelError::from_io(IoError::from_error_code(ec)));
  return Unit{};
}

Result<Unit, ModelError> remove_file_if_present(const std::filesystem::path& file) {
  if (::unlink(file.c_str()) != 0 && errno != ENOENT)
    return fail(ModelError::from_io(IoError::from_errno(errno)));
  return Unit{};
}

Result<Unit, ModelError> install_encoder(const std::filesystem::path& archive,
                                         const std::filesystem::path& staging,
                                         const std::filesystem::path& installed,
                                         std::string_view encoder_dir,
                                         std::uint64_t encoder_archive_bytes) {
  // Stops at the largest value instead of wrapping, which would turn a huge size into a tiny
  // budget.
  std::uint64_t budget = encoder_archive_bytes > std::numeric_limits<std::uint64_t>::max() /
                                                     ENCODER_UNPACK_BUDGET_FACTOR
                             ? std::numeric_limits<std::uint64_t>::max()
                             : encoder_archive_bytes * ENCODER_UNPACK_BUDGET_FACTOR;
  // A placeholder failure, so that the result can be declared outside the try block and assigned
  // within it.
  Result<UnpackReport, IoError> unpacked = fail(IoError{});
  try {
    unpacked = unpack_encoder_archive(archive, staging, encoder_dir, budget);
  } catch (const std::exception& e) {
    return fail(ModelError::core_ml(rara::format("unpack task failed: {}", e.what())));
  }
  if (!unpacked) {
    // A partly unpacked tree is useless in either case; only the fate of the archive depends on
    // the error.
    if (auto r = remove_dir_if_present(staging); !r) return r;
    if (is_archive_error(unpacked.error())) {
      if (auto r = remove_file_if_present(archive); !r) return r;
      return fail(
          ModelError::core_ml(rara::format("archive unreadable: {}", unpacked.error().text)));
    }
    return fail(ModelError::core_ml(
        rara::format("unpack failed locally ({}) \u2014 the downloaded archive is kept for retry",
                     unpacked.error().text)));
  }
  const UnpackReport& report = *unpacked;
  if (!report.unsafe_entries.empty()) {
    if (auto r = remove_both(staging, archive); !r) return r;
    auto n = report.unsafe_entries.size();
    return fail(
        ModelError::core_ml(rara::format("archive contains {} unsafe entr{} (first: `{}`)", n,
                                         n == 1 ? "y" : "ies", report.unsafe_entries.front())));
  }
  struct stat st {};
  // Tests only that the file is there at the top of the tree, which is why the leading folder had
  // to be stripped while unpacking.
  if (::stat((staging / "coremldata.bin").c_str(), &st) != 0) {
    if (auto r = remove_both(staging, archive); !r) return r;
    return fail(ModelError::core_ml(
        rara::format("unpacked tree has no `{}` \u2014 not a Core ML model ({} files)",
                     "coremldata.bin", report.files)));
  }
  // A directory cannot be renamed over one that is not empty, so the old version goes first. This
  // waits until the new tree has passed its checks; a bad archive leaves the installed encoder
  // alone.
  if (auto r = remove_dir_if_present(installed); !r) return r;
  std::error_code ec;
  // The move needs both paths on one file system. The archive is deleted only afterwards, so a
  // failed rename still leaves it for another try.
  std::filesystem::rename(staging, installed, ec);
  if (ec) return fail(ModelError::from_io(IoError::from_error_code(ec)));
  if (auto r = remove_file_if_present(archive); !r) return r;
  log::info(kTarget, "models: unpacked `{}` ({} files, {} bytes)", encoder_dir, report.files,
            report.bytes);
  return Unit{};
}

}  // namespace rara::models::manager
