/*
 * Makes a uniquely named folder under the system's temporary directory and deletes it recursively,
 * ignoring deletion errors.
 */
#include "app/fakes.hpp"

#include <stdlib.h>

namespace rara::app::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zuna-app-XXXXXX").string();
  path_ = ::mkdtemp(pattern.data());
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace rara::app::testing
