#pragma once
// What one check-in says about this installation, and the headers that say it.

#include <optional>
#include <string>
#include <string_view>

#include "checkin/headers.hpp"
#include "checkin/update_report.hpp"

namespace rara::checkin {

inline constexpr std::string_view kProduct = "rara";
inline constexpr std::string_view kPlatform = "linux";
#if defined(__x86_64__)
inline constexpr std::optional<std::string_view> kArch = "x86_64";
#elif defined(__aarch64__)
inline constexpr std::optional<std::string_view> kArch = "aarch64";
#else
inline constexpr std::optional<std::string_view> kArch = std::nullopt;
#endif

// Built afresh for every check-in; nothing of it outlives the request.
struct CheckinIdentity {
  std::string install_id;
  std::string version;
  std::optional<std::string> os_build;  // nothing fills it
  std::optional<std::string> hostname;
  std::optional<std::string> tenant_id;        // nothing fills it
  std::optional<std::string> user_sub;         // nothing fills it
  std::optional<UpdateReport> pending_report;  // normalised
  std::string product = std::string(kProduct);
  std::optional<std::string> platform = std::string(kPlatform);
  std::optional<std::string> arch = kArch ? std::optional<std::string>(*kArch) : std::nullopt;
};

// "zuna-rara/1.25.0 (linux; x86_64)"; a missing platform or architecture is
// written "unknown".
std::string user_agent(const CheckinIdentity& identity);

// Every header of the request, in table order: the user agent, the identity
// fields, then the pending report's values when there is one.
CheckinHeaders checkin_headers(const CheckinIdentity& identity);

// The device name as the check-in reports it: COMPUTERNAME when it is set
// (so a blank value turns the header off), else the kernel's host name;
// trimmed, and nothing when empty or not valid UTF-8.
std::optional<std::string> device_name(const char* computername,
                                       std::optional<std::string> kernel_hostname);

// device_name() with this process's environment and uname(2).
std::optional<std::string> read_device_name();

}  // namespace rara::checkin
