/*
 * Tests the JSON layer in both directions. Writing covers key order, escapes, broken UTF-8 and the
 * text form of doubles. Reading covers the typed readers, whose refusals build on the description
 * of the offending value, and the require functions, which look up a key, run a reader and wrap
 * its error with the argument and command names. The refusal texts are compared in full, so a
 * change of wording fails here.
 */
#include "core/json.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

using rara::Json;
namespace json = rara::json;

TEST(JsonDump, CompactOrderedAndEscaped) {
  Json v = Json::object();
  // "zeta" is set before "alpha" and must be written first: keys keep the order of insertion and
  // are not sorted.
  v["zeta"] = 1;
  v["alpha"] = nullptr;
  v["list"] = Json::array({true, false, -3, 18446744073709551615ULL});
  v["text"] = "q\"b\\s/ \b\f\n\r\t\x01\x1f\x7f é 日本";
  EXPECT_EQ(json::dump(v),
            "{\"zeta\":1,\"alpha\":null,\"list\":[true,false,-3,18446744073709551615],"
            "\"text\":\"q\\\"b\\\\s/ \\b\\f\\n\\r\\t\\u0001\\u001f\x7f é 日本\"}");
  EXPECT_EQ(json::dump(Json::object()), "{}");
  EXPECT_EQ(json::dump(Json::array()), "[]");
}

TEST(JsonDump, InvalidUtf8BecomesReplacementCharacter) {
  // The literal is split because "\xffb" would be read as one longer hex escape. The two bytes at
  // the end begin a three-byte character that is cut off, and together they become a single
  // replacement character.
  Json v = std::string(
      "a\xff"
      "b\xe2\x82");
  EXPECT_EQ(json::dump(v),
            "\"a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD\"");
}

TEST(JsonF64, ShortestRoundTripWithFractionAndNullForNonFinite) {
  struct Case {
    double value;
    const char* text;
  };
  // A whole number keeps a fraction, 30.0 and not 30, so it still reads as floating point. JSON
  // has no form for NaN or the infinities, so they become null.
  const Case cases[] = {
      {30.0, "30.0"},
      {1800.0, "1800.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.1, "0.1"},
      {2.0 / 3.0, "0.6666666666666666"},
      {1e21, "1000000000000000000000.0"},
      {1.5e-7, "0.00000015"},
      {-42.25, "-42.25"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::f64_text(c.value), c.text);
    // The text must be the same when the value is part of a larger document, not just when it is
    // formatted alone.
    EXPECT_EQ(json::dump(Json{{"v", json::f64(c.value)}}), std::string("{\"v\":") + c.text + "}")
        << c.text;
  }
}

TEST(JsonArgs, DescribesOffendingValuesLikeTheBridge) {
  struct Case {
    const char* json;
    const char* description;
  };
  const Case cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"false", "boolean `false`"},
      {"5", "integer `5`"},
      {"-1", "integer `-1`"},
      {"1.5", "floating point `1.5`"},
      {"2.0", "floating point `2.0`"},
      {"1e3", "floating point `1000.0`"},
      {"\"x\"", "string \"x\""},
      {R"("a\"b\\c\n\t")", R"(string "a\"b\\c\n\t")"},
      {R"("it's")", R"(string "it's")"},
      {R"("\u0001")", R"(string "\u{1}")"},
      {"[1]", "sequence"},
      {"{}", "map"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(json::describe(Json::parse(c.json)), c.description) << c.json;
}

TEST(JsonArgs, ReadersFollowTheDeserialiserRules) {
  // Reduces results of different types to one string, so a reader that wrongly accepts its input
  // shows up as "ok".
  auto err = [](auto r) { return r ? std::string("ok") : r.error(); };
  EXPECT_EQ(err(json::read_bool(Json::parse("\"true\""))),
            "invalid type: string \"true\", expected a boolean");
  EXPECT_EQ(err(json::read_bool(Json::parse("null"))), "invalid type: null, expected a boolean");
  EXPECT_EQ(err(json::read_string(Json::parse("5"))),
            "invalid type: integer `5`, expected a string");
  EXPECT_EQ(err(json::read_u64(Json::parse("\"123\""))),
            "invalid type: string \"123\", expected u64");
  EXPECT_EQ(err(json::read_u64(Json::parse("1.5"))),
            "invalid type: floating point `1.5`, expected u64");
  // Even a whole floating point number is refused as an integer, and as a wrong type, not a wrong
  // value.
  EXPECT_EQ(err(json::read_u64(Json::parse("1.0"))),
            "invalid type: floating point `1.0`, expected u64");
  // An integer outside the range has the right type, so the message changes to "invalid value".
  // The u32 case below is 2^32, one above the largest value that fits, and the i64 case is 2^63,
  // also one too large.
  EXPECT_EQ(err(json::read_u64(Json::parse("-1"))), "invalid value: integer `-1`, expected u64");
  EXPECT_EQ(err(json::read_u32(Json::parse("4294967296"))),
            "invalid value: integer `4294967296`, expected u32");
  EXPECT_EQ(err(json::read_i64(Json::parse("9223372036854775808"))),
            "invalid value: integer `9223372036854775808`, expected i64");
  // The message says "a string" although null would be accepted too.
  EXPECT_EQ(err(json::read_optional_string(Json::parse("[]"))),
            "invalid type: sequence, expected a string");
  EXPECT_EQ(err(json::read_f64(Json::parse("{}"))), "invalid type: map, expected f64");

  EXPECT_EQ(*json::read_u64(Json::parse("18446744073709551615")), 18446744073709551615ULL);
  EXPECT_EQ(*json::read_u64(Json(5)), 5u);  // built in code: a signed integer
  EXPECT_EQ(*json::read_i64(Json::parse("-9223372036854775808")),
            std::numeric_limits<std::int64_t>::min());
  // The reverse is allowed: an integer is accepted where a double is expected.
  EXPECT_EQ(*json::read_f64(Json::parse("3")), 3.0);
  // Null gives an empty optional, while an empty string remains a present value. The outer
  // dereference opens the result, not the optional.
  EXPECT_EQ(*json::read_optional_string(Json::parse("null")), std::nullopt);
  EXPECT_EQ(*json::read_optional_string(Json::parse("\"\"")), std::optional<std::string>(""));
  EXPECT_EQ(json::invalid_length(4, "struct StartSessionArgs with 5 elements"),
            "invalid length 4, expected struct StartSessionArgs with 5 elements");
  EXPECT_EQ(json::missing_field("modelId"), "missing field `modelId`");
  EXPECT_EQ(json::bytes_payload("rara_start_session", "args"),
            "command rara_start_session expected a value for key args but the IPC call used a "
            "bytes payload");
}

TEST(JsonArgs, RequireWrapsLookupAndReadErrors) {
  struct Case {
    const char* payload;
    const char* result;  // the value as text, or the refusal
  };
  // An array payload is reported like an object without the key. A key that is present with null
  // is a type error instead, since the plain string reader does not take null as absent.
  const Case cases[] = {
      {R"({"sessionId":"rara-1-0"})", "rara-1-0"},
      {R"({"sessionId":"x","other":1})", "x"},
      {R"({"other":1})",
       "invalid args `sessionId` for command `rara_stop_session`: "
       "command rara_stop_session missing required key sessionId"},
      {R"([1,2])",
       "invalid args `sessionId` for command `rara_stop_session`: "
       "command rara_stop_session missing required key sessionId"},
      {R"({"sessionId":7})",
       "invalid args `sessionId` for command `rara_stop_session`: "
       "invalid type: integer `7`, expected a string"},
      {R"({"sessionId":null})",
       "invalid args `sessionId` for command `rara_stop_session`: "
       "invalid type: null, expected a string"},
  };
  for (const auto& c : cases) {
    auto r = json::require<std::string>(Json::parse(c.payload), "rara_stop_session", "sessionId");
    // Value and refusal go into one string, so a single column of expected text covers both
    // outcomes.
    EXPECT_EQ(r ? *r : r.error(), c.result) << c.payload;
  }
  // The reader fails whatever it is given, which shows that the error of a custom reader gets the
  // same prefix as those of the built-in ones.
  auto custom = json::require_with<int>(Json::parse(R"({"n":2})"), "cmd", "n",
                                        [](const Json&) -> rara::Result<int, json::ArgError> {
                                          return rara::fail(json::missing_field("inner"));
                                        });
  EXPECT_EQ(custom.error(), "invalid args `n` for command `cmd`: missing field `inner`");
}

TEST(JsonParse, ReportsErrorsAsValues) {
  EXPECT_TRUE(json::parse("{\"a\":1}"));
  // Cut-off input comes back as a failed result; an exception would fail the test.
  EXPECT_FALSE(json::parse("{\"a\":"));
}

}  // namespace
