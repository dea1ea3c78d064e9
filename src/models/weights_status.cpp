/*
 * Judges a weights file by cheap checks in a fixed order: existence, length, partial marker, size
 * threshold and last the header. Only a file that passes the earlier ones is opened.
 * weights_status looks up the catalogue row and path for an id and leaves the verdict to
 * judge_weights, which keeps no state between calls.
 */
#include "models/weights_status.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "models/file_io.hpp"

namespace rara::models::manager {

namespace {

// Values as they come out of a little-endian read of the first four bytes: a file starting with
// the letters GGUF yields 0x46554747.
constexpr std::array<std::uint32_t, 5> kAcceptedMagic{
    0x46554747,  // "GGUF"
    0x67676D6C,  // "lmgg": ggml as whisper.cpp files carry it
    0x6C6D6767,  // "ggml"
    0x67676D66,  // "fmgg": versioned ggml
    0x666D6767,  // "ggmf"
};

}  // namespace

std::uint64_t expected_bytes(const CatalogEntry& row) { return std::uint64_t{row.size_mb} * MIB; }

// A 75 MiB row expects 78,643,200 bytes and passes from 70,778,880. The 2 MiB floor takes over for
// rows of up to 2 MiB.
std::uint64_t completeness_threshold(const CatalogEntry& row) {
  return std::max<std::uint64_t>(expected_bytes(row) * 9 / 10, 2 * MIB);
}

std::filesystem::path partial_marker_path(const std::filesystem::path& weights) {
  auto marker = weights;
  marker += ".partial";
  return marker;
}

Result<WeightsStatus, ModelError> judge_weights(const std::filesystem::path& weights,
                                                const CatalogEntry& row) {
  struct stat st {};
  if (::stat(weights.c_str(), &st) != 0) {
    int err = errno;
    if (err == ENOENT) return WeightsStatus{};
    return fail(ModelError::from_io(IoError::from_errno(err)));
  }
  auto length = static_cast<std::uint64_t>(st.st_size);
  // An empty file counts as missing even if a marker lies beside it, since this test comes first.
  if (length == 0) return WeightsStatus{};
  std::uint64_t expected = expected_bytes(row);
  struct stat marker {};
  bool marked = ::lstat(partial_marker_path(weights).c_str(), &marker) == 0;
  if (marked || length < completeness_threshold(row))
    return WeightsStatus{WeightsStatus::State::Partial, length, expected};
  // Whatever makes the header check fail, including a file that cannot be opened, ends as Invalid
  // and not as an error.
  if (check_model_magic(weights))
    return WeightsStatus{WeightsStatus::State::Complete, length, expected};
  return WeightsStatus{WeightsStatus::State::Invalid, length, 0};
}

Result<WeightsStatus, ModelError> weights_status(const std::filesystem::path& models_dir,
                                                 std::string_view id) {
  const CatalogEntry* row = find_catalog_model(id);
  if (!row) return fail(ModelError::unknown_model(std::string(id)));
  return judge_weights(weights_file_path(models_dir, *row), *row);
}

Result<Unit, ModelError> check_model_magic(const std::filesystem::path& path) {
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return fail(ModelError::from_io(IoError::from_errno(errno)));
  std::array<unsigned char, 8> header{};
  std::size_t got = 0;
  // read may deliver fewer bytes than asked for or be interrupted, hence the loop. A file shorter
  // than 8 bytes fails although only the first four are compared.
  while (got < header.size()) {
    ssize_t n = ::read(file.get(), header.data() + got, header.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      return fail(ModelError::validation("header unreadable: " + IoError::from_errno(errno).text));
    if (n == 0) return fail(ModelError::validation("header unreadable: early eof"));
    got += static_cast<std::size_t>(n);
  }
  // Assembled by shifts, so the result does not depend on the byte order of the machine.
  std::uint32_t magic = std::uint32_t{header[0]} | std::uint32_t{header[1]} << 8 |
                        std::uint32_t{header[2]} << 16 | std::uint32_t{header[3]} << 24;
  if (std::find(kAcceptedMagic.begin(), kAcceptedMagic.end(), magic) == kAcceptedMagic.end())
    return fail(ModelError::validation("missing GGML/GGUF magic number"));
  return Unit{};
}

}  // namespace rara::models::manager
