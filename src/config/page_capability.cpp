/*
 * Decides whether the page may call an operation from a given window. check() looks the operation
 * up in two tables, and each grant found there is tested for origin and window label. A match in
 * the refused table overrides one in the allowed table, and an operation listed in neither is
 * refused.
 */
#include "config/page_capability.hpp"

#include "config/app_config.hpp"

namespace rara::config {
namespace {

bool grant_matches(const Grant& grant, std::string_view window_label, bool own_origin) {
  // A grant that is not local skips this test and holds for any origin.
  if (grant.local && !own_origin) return false;
  // One matching pattern is enough; an empty list matches no window.
  for (const std::string& pattern : grant.window_patterns) {
    if (glob_match(pattern, window_label)) return true;
  }
  return false;
}

bool any_matches(const std::map<OperationKey, std::vector<Grant>>& table, const OperationKey& key,
                 std::string_view window_label, bool own_origin) {
  const auto it = table.find(key);
  if (it == table.end()) return false;
  for (const Grant& grant : it->second) {
    if (grant_matches(grant, window_label, own_origin)) return true;
  }
  return false;
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (star != std::string_view::npos) {
      // After a mismatch the latest star takes one more character and the rest is retried. For
      // "m*n" against "mann", mark goes from 1 to 2 to 3, where the last "n" ends both strings.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Trailing stars may stand for nothing, but other leftovers fail: "main?" does not match "main".
  return p == pattern.size();
}

Result<Unit> PageCapability::check(const OperationKey& key, std::string_view window_label,
                                   bool own_origin) const {
  if (any_matches(allowed, key, window_label, own_origin) &&
      !any_matches(refused, key, window_label, own_origin)) {
    return ok();
  }
  return fail(key.group + "." + key.name + " not allowed on window \"" + std::string(window_label) +
              "\"");
}

PageCapability page_capability() {
  const Grant main_only{true, {std::string(kMainWindowLabel)}, {}};
  PageCapability c;
  for (const auto& [group, name] : {std::pair{"event", "listen"}, std::pair{"event", "unlisten"},
                                    std::pair{"window", "destroy"}}) {
    c.allowed[OperationKey{group, name}] = {main_only};
  }
  return c;
}

}  // namespace rara::config
