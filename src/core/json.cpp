/*
 * Writes JSON values as compact text and reads typed command arguments out of JSON payloads.
 * Output runs through one recursive writer, which sends strings and doubles through their own
 * helpers. On the input side, lookup finds the argument and a reader checks its type and range; a
 * refusal is built from describe() and the detail templates. Nothing here keeps state between
 * calls.
 */
#include "core/json.hpp"

#include <cmath>
#include <limits>

#include "core/format.hpp"
#include "core/unicode.hpp"

namespace rara::json {
namespace {

// Writes a quoted JSON string. Quotes, backslashes and control characters are escaped; other
// bytes, those of multi-byte characters included, pass through unchanged.
void write_string(std::string& out, std::string_view raw) {
  std::string text;
  // Invalid input is replaced by a repaired copy. That copy lives in text, declared outside this
  // block, because raw goes on pointing into it during the loop.
  if (!unicode::is_valid_utf8(raw)) {
    text = unicode::decode_lossy(raw);
    raw = text;
  }
  static const char* hex = "0123456789abcdef";
  out.push_back('"');
  for (char ch : raw) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 0xF]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

// Appends v to out and calls itself for array elements and object members, so the call depth
// follows the nesting of the value.
void write_value(std::string& out, const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      out += "null";
      break;
    case Json::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      break;
    case Json::value_t::number_integer:
      out += std::to_string(v.get<std::int64_t>());
      break;
    case Json::value_t::number_unsigned:
      out += std::to_string(v.get<std::uint64_t>());
      break;
    case Json::value_t::number_float:
      // f64_text turns NaN and infinity into null, which keeps the output valid JSON.
      out += f64_text(v.get<double>());
      break;
    case Json::value_t::string:
      write_string(out, v.get_ref<const std::string&>());
      break;
    case Json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& e : v) {
        if (!first) out.push_back(',');
        first = false;
        write_value(out, e);
      }
      out.push_back(']');
      break;
    }
    case Json::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, e] : v.items()) {
        if (!first) out.push_back(',');
        first = false;
        write_string(out, key);
        out.push_back(':');
        write_value(out, e);
      }
      out.push_back('}');
      break;
    }
    // JSON has no byte type, so binary data becomes an array of numbers: the bytes 1 and 255 give
    // [1,255].
    case Json::value_t::binary: {
      out.push_back('[');
      bool first = true;
      for (auto b : v.get_binary()) {
        if (!first) out.push_back(',');
        first = false;
        out += std::to_string(static_cast<unsigned>(b));
      }
      out.push_back(']');
      break;
    }
  }
}

// Decimal text of a finite double that keeps a fractional part.
std::string with_decimal_point(double v) {
  // plain_double writes no exponent, so for a finite value a missing '.' means a whole number: 30
  // gives "30.0", while 0.1 stays as it is.
  std::string s = rara::format_detail::plain_double(v);
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

}  // namespace

std::string dump(const Json& value) {
  std::string out;
  write_value(out, value);
  return out;
}

// The JSON library reports bad text by throwing; the exception ends here and its message becomes
// the error of the result.
Result<Json> parse(std::string_view text) {
  try {
    return Json::parse(text);
  } catch (const std::exception& e) {
    return fail(std::string(e.what()));
  }
}

Json f64(double value) {
  if (!std::isfinite(value)) return nullptr;
  return value;
}

std::string f64_text(double value) {
  if (!std::isfinite(value)) return "null";
  return with_decimal_point(value);
}

// Signed and unsigned integers read alike, and so do arrays and binary data, because a refusal
// names the kind of value and not how it is stored.
std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      return "null";
    case Json::value_t::boolean:
      return rara::format("boolean `{}`", v.get<bool>());
    case Json::value_t::number_integer:
      return rara::format("integer `{}`", v.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return rara::format("integer `{}`", v.get<std::uint64_t>());
    case Json::value_t::number_float:
      // Keeps ".0" on whole values, so that a refused 5.0 reads "floating point `5.0`" and cannot
      // be mistaken for the integer 5.
      return rara::format("floating point `{}`", with_decimal_point(v.get<double>()));
    case Json::value_t::string:
      return "string " + unicode::escape_debug(v.get_ref<const std::string&>());
    case Json::value_t::array:
    case Json::value_t::binary:
      return "sequence";
    case Json::value_t::object:
      return "map";
  }
  return "null";
}

std::string missing_field(std::string_view field) {
  return rara::format("missing field `{}`", field);
}

std::string invalid_type(const Json& value, std::string_view expected) {
  return rara::format("invalid type: {}, expected {}", describe(value), expected);
}

std::string invalid_value(const Json& value, std::string_view expected) {
  return rara::format("invalid value: {}, expected {}", describe(value), expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return rara::format("invalid length {}, expected {}", length, expected);
}

std::string invalid_args(std::string_view key, std::string_view command, std::string_view detail) {
  return rara::format("invalid args `{}` for command `{}`: {}", key, command, detail);
}

std::string missing_key(std::string_view command, std::string_view key) {
  return rara::format("command {} missing required key {}", command, key);
}

std::string bytes_payload(std::string_view command, std::string_view key) {
  return rara::format(
      "command {} expected a value for key {} but the IPC call used a bytes payload", command, key);
}

// The result points into payload, so payload must outlive it and stay unchanged meanwhile. A
// payload that is not an object gives the same error as an absent key. A key whose value is null
// counts as found.
Result<const Json*> lookup(const Json& payload, std::string_view command, std::string_view key) {
  if (payload.is_object()) {
    auto it = payload.find(std::string(key));
    if (it != payload.end()) return &*it;
  }
  return fail(missing_key(command, key));
}

Result<std::string, ArgError> read_string(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  return fail(invalid_type(v, "a string"));
}

// Only a null value gives nullopt here. An absent key never gets this far when the read goes
// through require(), since lookup refuses it first.
Result<std::optional<std::string>, ArgError> read_optional_string(const Json& v) {
  if (v.is_null()) return std::optional<std::string>();
  if (v.is_string()) return std::optional<std::string>(v.get<std::string>());
  return fail(invalid_type(v, "a string"));
}

Result<bool, ArgError> read_bool(const Json& v) {
  if (v.is_boolean()) return v.get<bool>();
  return fail(invalid_type(v, "a boolean"));
}

namespace {

// Integers in the widest form: the value, or the detail of the refusal.
template <class T>
Result<T, ArgError> read_integer(const Json& v, std::string_view expected) {
  // This test must come first: the library's is_number_integer() is also true for unsigned values,
  // and reading a large one as int64 would turn it negative.
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    // Compared in the unsigned 64-bit type, before any narrowing: for uint32, 4294967295 passes
    // and 4294967296 is refused as an invalid value.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
      return fail(invalid_value(v, expected));
    return static_cast<T>(u);
  }
  if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    // The sign is settled first, because the cast to unsigned further down would turn -1 into a
    // huge number. Unsigned targets refuse any negative value; signed ones check their lower
    // bound.
    if (i < 0) {
      if constexpr (std::is_unsigned_v<T>) {
        return fail(invalid_value(v, expected));
      } else if (i < static_cast<std::int64_t>(std::numeric_limits<T>::min())) {
        return fail(invalid_value(v, expected));
      }
    } else if (static_cast<std::uint64_t>(i) >
               static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
      return fail(invalid_value(v, expected));
    }
    return static_cast<T>(i);
  }
  // Floating point values end here too, even whole ones: 5.0 read as u64 gives "invalid type:
  // floating point `5.0`, expected u64".
  return fail(invalid_type(v, expected));
}

}  // namespace

Result<std::uint64_t, ArgError> read_u64(const Json& v) {
  return read_integer<std::uint64_t>(v, "u64");
}
Result<std::uint32_t, ArgError> read_u32(const Json& v) {
  return read_integer<std::uint32_t>(v, "u32");
}
Result<std::int64_t, ArgError> read_i64(const Json& v) {
  return read_integer<std::int64_t>(v, "i64");
}

// Integers are accepted as well. Those beyond 2^53 may be rounded to the nearest double.
Result<double, ArgError> read_f64(const Json& v) {
  if (v.is_number_float()) return v.get<double>();
  if (v.is_number_unsigned()) return static_cast<double>(v.get<std::uint64_t>());
  if (v.is_number_integer()) return static_cast<double>(v.get<std::int64_t>());
  return fail(invalid_type(v, "f64"));
}

}  // namespace rara::json
