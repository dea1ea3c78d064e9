#pragma once
// JSON conventions of the program and the readers of command arguments.
//
// Output is compact, keys in insertion (declared) order, non-ASCII written
// as UTF-8, control characters escaped (\b \t \n \f \r or \u00xx), invalid
// UTF-8 in strings replaced by U+FFFD. Doubles are written in their shortest
// round-trip form without exponent, whole values keep ".0", and NaN or
// infinity are written as null.
//
// Argument errors use the command bridge's texts:
//   "invalid args `{key}` for command `{command}`: {detail}"
//   "command {command} missing required key {key}"
// with details "missing field `{}`", "invalid type: {}, expected {}",
// "invalid value: {}, expected {}" and "invalid length {}, expected {}".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace rara {

using Json = nlohmann::ordered_json;

namespace json {

// An optional value: the value itself, or null when absent.
template <class T>
Json or_null(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// Compact text of a value (see above).
std::string dump(const Json& value);

// Parses text; the error is the parser's description.
Result<Json> parse(std::string_view text);

// A double as a JSON value: a number, or null when not finite.
Json f64(double value);
// The text a double is written as: "30.0", "0.1", "1800.0", "null" for NaN/inf.
std::string f64_text(double value);

// Detail text of a failed read; wrapped by invalid_args before it reaches
// the caller.
using ArgError = std::string;

// serde-style description of an offending value: "null", "boolean `true`",
// "integer `-1`", "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe(const Json& value);

// Detail templates.
std::string missing_field(std::string_view field);
std::string invalid_type(const Json& value, std::string_view expected);
std::string invalid_value(const Json& value, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);

// Whole refusal texts.
std::string invalid_args(std::string_view key, std::string_view command, std::string_view detail);
std::string missing_key(std::string_view command, std::string_view key);
// The refusal detail when a call carries raw bytes instead of JSON.
std::string bytes_payload(std::string_view command, std::string_view key);

// Looks up `key` in a command payload (which must be an object).
// Error: "command {command} missing required key {key}".
Result<const Json*> lookup(const Json& payload, std::string_view command, std::string_view key);

// Value readers (serde rules): the error is the detail text.
Result<std::string, ArgError> read_string(const Json& v);  // "a string"
Result<std::optional<std::string>, ArgError> read_optional_string(
    const Json& v);                                       // null -> nullopt
Result<bool, ArgError> read_bool(const Json& v);          // "a boolean"
Result<std::uint64_t, ArgError> read_u64(const Json& v);  // "u64"
Result<std::uint32_t, ArgError> read_u32(const Json& v);  // "u32"
Result<std::int64_t, ArgError> read_i64(const Json& v);   // "i64"
Result<double, ArgError> read_f64(const Json& v);         // "f64"

// Reader for T, used by require<T>.
template <class T>
struct Reader;
template <>
struct Reader<std::string> {
  static Result<std::string, ArgError> read(const Json& v) { return read_string(v); }
};
template <>
struct Reader<std::optional<std::string>> {
  static Result<std::optional<std::string>, ArgError> read(const Json& v) {
    return read_optional_string(v);
  }
};
template <>
struct Reader<bool> {
  static Result<bool, ArgError> read(const Json& v) { return read_bool(v); }
};
template <>
struct Reader<std::uint64_t> {
  static Result<std::uint64_t, ArgError> read(const Json& v) { return read_u64(v); }
};
template <>
struct Reader<std::uint32_t> {
  static Result<std::uint32_t, ArgError> read(const Json& v) { return read_u32(v); }
};
template <>
struct Reader<std::int64_t> {
  static Result<std::int64_t, ArgError> read(const Json& v) { return read_i64(v); }
};
template <>
struct Reader<double> {
  static Result<double, ArgError> read(const Json& v) { return read_f64(v); }
};

// A command argument: looked up by key in the payload and read by `read`
// (returning Result<T, ArgError>). The error is the full refusal text.
template <class T, class ReadFn>
Result<T> require_with(const Json& payload, std::string_view command, std::string_view key,
                       ReadFn&& read) {
  auto found = lookup(payload, command, key);
  if (!found) return fail(invalid_args(key, command, found.error()));
  Result<T, ArgError> value = read(**found);
  if (!value) return fail(invalid_args(key, command, value.error()));
  return std::move(*value);
}

// The same with the reader for T, e.g.
// "invalid args `sessionId` for command `rara_stop_session`: invalid type: integer `5`, expected a
// string".
template <class T>
Result<T> require(const Json& payload, std::string_view command, std::string_view key) {
  return require_with<T>(payload, command, key, &Reader<T>::read);
}

}  // namespace json
}  // namespace rara
