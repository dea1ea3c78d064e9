#pragma once
// Hand-made zip archives for the unpacking tests, written with minizip.
// Names are written exactly as given; a '\x01' in a name is turned into a
// NUL in the finished file (minizip takes C strings).

#include <minizip/zip.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "models/temp_dir.hpp"

namespace rara::models::test {

struct ZipEntry {
  std::string name;
  std::string content;
  bool deflate = true;
};

inline void write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries) {
  zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!zf) throw std::runtime_error("zipOpen64 failed");
  for (const auto& e : entries) {
    zip_fileinfo info{};
    int method = e.deflate ? Z_DEFLATED : 0;
    if (zipOpenNewFileInZip64(zf, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method,
                              e.deflate ? Z_BEST_COMPRESSION : 0, 0) != ZIP_OK)
      throw std::runtime_error("zipOpenNewFileInZip64 failed");
    if (!e.content.empty() &&
        zipWriteInFileInZip(zf, e.content.data(), static_cast<unsigned>(e.content.size())) !=
            ZIP_OK)
      throw std::runtime_error("zipWriteInFileInZip failed");
    zipCloseFileInZip(zf);
  }
  zipClose(zf, nullptr);
  std::string bytes = read_file(path);
  bool changed = false;
  for (const auto& e : entries) {
    if (e.name.find('\x01') == std::string::npos) continue;
    std::string with_nul = e.name;
    std::replace(with_nul.begin(), with_nul.end(), '\x01', '\0');
    for (std::size_t at = bytes.find(e.name); at != std::string::npos;
         at = bytes.find(e.name, at + 1)) {
      bytes.replace(at, e.name.size(), with_nul);
      changed = true;
    }
  }
  if (changed) write_file(path, bytes);
}

}  // namespace rara::models::test
