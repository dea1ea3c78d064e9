#include "platform/gtk/page_message.hpp"

namespace rara::platform::gtk {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// The UTF-16 unit of the "\uXXXX" escape at `at`, if there is one.
std::optional<unsigned> escaped_unit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  unsigned unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const char c = text[i];
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    unit = unit * 16 + digit;
  }
  return unit;
}

bool is_high_surrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

bool holds_replacement(const Json& value) {
  if (value.is_string())
    return value.get_ref<const std::string&>().find(kReplacement) != std::string::npos;
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      if (key.find(kReplacement) != std::string::npos || holds_replacement(member)) return true;
    }
  }
  if (value.is_array()) {
    for (const Json& item : value) {
      if (holds_replacement(item)) return true;
    }
  }
  return false;
}

}  // namespace

std::optional<std::string> without_lone_surrogates(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool replaced = false;
  std::size_t i = 0;
  while (i < text.size()) {
    // Outside strings valid JSON has no backslash, so every escape starts
    // at one.
    if (text[i] != '\\') {
      out += text[i++];
      continue;
    }
    const auto unit = escaped_unit(text, i);
    if (!unit) {
      out.append(text.substr(i, 2));
      i += 2;
      continue;
    }
    if (is_high_surrogate(*unit)) {
      if (const auto low = escaped_unit(text, i + 6); low && is_low_surrogate(*low)) {
        out.append(text.substr(i, 12));
        i += 12;
        continue;
      }
    }
    if (is_high_surrogate(*unit) || is_low_surrogate(*unit)) {
      out += "\\ufffd";
      replaced = true;
    } else {
      out.append(text.substr(i, 6));
    }
    i += 6;
  }
  if (!replaced) return std::nullopt;
  return out;
}

std::string lone_surrogate_error(const Json& repaired) {
  const auto kind = repaired.find("kind");
  const auto command = repaired.find("cmd");
  const auto args = repaired.find("args");
  const bool invoke = kind != repaired.end() && *kind == "invoke";
  if (invoke && command != repaired.end() && command->is_string() && !holds_replacement(*command) &&
      args != repaired.end() && args->is_object()) {
    // A surrogate the page had in its text now reads as U+FFFD; the first
    // argument holding one is named (a U+FFFD of the page's own before it
    // would take its place, which only misnames the argument).
    for (const auto& [key, value] : args->items()) {
      if (holds_replacement(Json(key)) || holds_replacement(value)) {
        return json::invalid_args(
            key, command->get<std::string>(),
            json::invalid_value(value, "text without lone UTF-16 surrogates"));
      }
    }
  }
  return "the page message could not be read: it holds a lone UTF-16 surrogate";
}

}  // namespace rara::platform::gtk
