#pragma once
// The grants of the page: which of the shell's own operations (as opposed to
// the program's commands, which are always allowed) the page may call, from
// which window. Built once; never changes while the program runs.

#include <compare>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace rara::config {

struct OperationKey {
  std::string group;  // "event", "window", ...
  std::string name;   // "listen", "destroy", ...
  auto operator<=>(const OperationKey&) const = default;
};

struct Grant {
  bool local = true;                         // content of our own origin only
  std::vector<std::string> window_patterns;  // globs over the calling window's label
  std::vector<std::string> webview_patterns;
};

struct PageCapability {
  std::map<OperationKey, std::vector<Grant>> allowed;
  std::map<OperationKey, std::vector<Grant>> refused;

  // Ok when a grant allows `key` for content of our origin in the window
  // `window_label` and no refusal matches; otherwise the refusal text, which
  // names the operation.
  Result<Unit> check(const OperationKey& key, std::string_view window_label, bool own_origin) const;
};

// '*' matches any run of characters, '?' one character.
bool glob_match(std::string_view pattern, std::string_view text);

// The grants the host's page interface needs: listening to events (the
// core's and the window's close requests) and ending a listener, and
// destroying the window; only for our origin in window "main". Every other
// operation, and every operation that creates or changes a window or web
// view, is refused.
PageCapability page_capability();

}  // namespace rara::config
