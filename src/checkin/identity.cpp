/*
 * Turns an identity into the ordered headers of one request, and works out the device name that
 * can go into it. Absent fields are passed on as they are, because push() drops them. The device
 * name comes from the environment or the kernel, and the choice between them is kept apart from
 * the system calls that supply them.
 */
#include "checkin/identity.hpp"

#include <sys/utsname.h>

#include <cstdlib>

#include "core/format.hpp"
#include "core/unicode.hpp"

namespace rara::checkin {
namespace {

// Validity is checked before trimming, and the result is a copy, so it does not depend on the
// caller's buffer.
std::optional<std::string> trimmed_name(std::string_view raw) {
  if (!unicode::is_valid_utf8(raw)) return std::nullopt;
  std::string_view name = unicode::trim(raw);
  if (name.empty()) return std::nullopt;
  return std::string(name);
}

}  // namespace

std::string user_agent(const CheckinIdentity& identity) {
  return rara::format("zuna-{}/{} ({}; {})", identity.product, identity.version,
                      identity.platform.value_or("unknown"), identity.arch.value_or("unknown"));
}

CheckinHeaders checkin_headers(const CheckinIdentity& identity) {
  CheckinHeaders headers;
  // Pairs keep the order of these calls, so a new header belongs at its place in the table.
  headers.push("User-Agent", user_agent(identity));
  headers.push("X-Zuna-Install-Id", identity.install_id);
  headers.push("X-Zuna-Product", identity.product);
  headers.push("X-Zuna-Version", identity.version);
  headers.push("X-Zuna-Platform", identity.platform);
  headers.push("X-Zuna-Arch", identity.arch);
  headers.push("X-Zuna-Os-Build", identity.os_build);
  headers.push("X-Zuna-Hostname", identity.hostname);
  headers.push("X-Zuna-Tenant-Id", identity.tenant_id);
  headers.push("X-Zuna-User-Sub", identity.user_sub);
  if (identity.pending_report) {
    // Normalises again, which leaves an already normalised report unchanged and limits any other
    // to recognised values.
    UpdateReport report = identity.pending_report->header_values();
    headers.push("X-Zuna-Update-Outcome", report.outcome);
    headers.push("X-Zuna-Update-From", report.from_version);
    headers.push("X-Zuna-Update-Failure-Class", report.failure_class);
    headers.push("X-Zuna-Signature-Verification", report.signature_verification);
  }
  return headers;
}

std::optional<std::string> device_name(const char* computername,
                                       std::optional<std::string> kernel_hostname) {
  // A set variable decides alone: "  " gives nothing even when the kernel has a name.
  if (computername) return trimmed_name(computername);
  if (kernel_hostname) return trimmed_name(*kernel_hostname);
  return std::nullopt;
}

std::optional<std::string> read_device_name() {
  std::optional<std::string> kernel;
  struct utsname names {};
  // If uname fails, kernel stays empty and only COMPUTERNAME can supply a name.
  if (::uname(&names) == 0) kernel = std::string(names.nodename);
  return device_name(std::getenv("COMPUTERNAME"), std::move(kernel));
}

}  // namespace rara::checkin
