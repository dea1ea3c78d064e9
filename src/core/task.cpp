/*
 * Backs the task templates with unique ids, failure text for whatever a body threw, and thread
 * naming.
 */
#include "core/task.hpp"

#include "core/thread_name.hpp"

namespace rara::core::task_detail {

std::uint64_t next_task_id() {
  // Starts at 1, since handles without a task answer id 0.
  static std::atomic<std::uint64_t> counter{1};
  return counter.fetch_add(1);
}

std::string current_exception_message() {
  try {
    // Rethrows the exception being handled; outside a catch block this would call std::terminate.
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (const std::string& s) {
    return s;
  } catch (const char* s) {
    return s;
  } catch (...) {
    return "unknown panic";
  }
}

void name_current_thread(const std::string& name) { set_thread_name(name); }

}  // namespace rara::core::task_detail
