/*
 * Shortens a name to what pthread_setname_np accepts, then applies it to the calling thread.
 */
#include "core/thread_name.hpp"

#include <pthread.h>

#include <string>

#include "core/unicode.hpp"

namespace rara::core {

void set_thread_name(std::string_view name) {
  std::string cut(unicode::truncate_utf8(name, 15));
  pthread_setname_np(pthread_self(), cut.c_str());
}

}  // namespace rara::core
