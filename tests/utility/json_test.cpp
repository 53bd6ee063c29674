/*
 * Pins down the JSON helpers: parsing with error excerpts, compact and styled output, and string
 * lists stored as an array under an object member. Each test builds its own values, so the order
 * of tests doesn't matter. Several checks compare exact text, which makes whitespace, member order
 * and the final newline part of the expected behaviour.
 */
#include "utility/json.hpp"

#include <json/value.h>

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Json_parse, object_and_comments_are_kept) {
  Json::Value v = hv::parse_json("// settings\n{\"a\": 1, \"hide_in_search_list\": true}");
  ASSERT_TRUE(v.isObject());
  EXPECT_EQ(v["a"].asInt(), 1);
  EXPECT_TRUE(v["hide_in_search_list"].asBool());
  // The comment is kept in the parsed value and comes back when the value is written in styled
  // form.
  EXPECT_NE(hv::write_json_styled(v).find("// settings"), std::string::npos);
}

TEST(Json_parse, empty_text_throws_with_empty_excerpt) {
  try {
    hv::parse_json("");
    FAIL() << "no exception";
  } catch (const hv::json_parse_error& e) {
    const std::string what = e.what();
    // rfind with start position 0 can match only at the beginning, so this is a prefix test.
    EXPECT_EQ(what.rfind("Error parsing JSON object: ", 0), 0u) << what;
    EXPECT_NE(what.find("Line 1, Column 1"), std::string::npos) << what;
    EXPECT_STREQ(e.get(), "Offending json: ");
  }
}

TEST(Json_parse, excerpt_is_cut_at_fifty_characters) {
  struct Case {
    std::size_t length;
    std::string details_tail;
  };
  // The prefix has 6 characters, which with 60 more gives 66. A text of 49 is shown whole; one of
  // exactly 50 already gets the dots although nothing is cut; 66 is reduced to its first 50 plus
  // dots.
  const std::string long_bad = "{\"a\": " + std::string(60, 'x');
  const Case cases[] = {
      {49, long_bad.substr(0, 49)},
      {50, long_bad.substr(0, 50) + "..."},
      {66, long_bad.substr(0, 50) + "..."},
  };
  for (const Case& c : cases) {
    const std::string text = long_bad.substr(0, c.length);
    try {
      hv::parse_json(text);
      ADD_FAILURE() << "no exception for length " << c.length;
    } catch (const hv::detailed_error& e) {
      EXPECT_NE(dynamic_cast<const hv::json_parse_error*>(&e), nullptr);
      EXPECT_EQ(std::string(e.get()), "Offending json: " + c.details_tail) << c.length;
    }
  }
}

TEST(Json_parse, too_deep_nesting_is_a_parse_error) {
  // Running into a nesting limit has to surface as the same type as a syntax error, so callers
  // need one handler for both.
  EXPECT_THROW(hv::parse_json(std::string(100000, '[')), hv::json_parse_error);
}

TEST(Json_parse, parse_into_an_existing_value) {
  // Starts as a number to show that parsing replaces the old value together with its type.
  Json::Value v(5);
  hv::parse_json_into(v, "[1, \"two\"]");
  ASSERT_TRUE(v.isArray());
  EXPECT_EQ(v[1].asString(), "two");
}

TEST(Json_write, compact_orders_members_and_ends_in_newline) {
  Json::Value v;
  v["b"] = 1;
  v["a"] = true;
  EXPECT_EQ(hv::write_json_compact(v), "{\"a\":true,\"b\":1}\n");
}

TEST(Json_write, styled_indents_three_spaces) {
  Json::Value v;
  v["b"] = 1;
  v["c"]["d"] = "x";
  EXPECT_EQ(hv::write_json_styled(v), "{\n   \"b\" : 1,\n   \"c\" : {\n      \"d\" : \"x\"\n   }\n}\n");
}

TEST(Json_string_list, round_trip_replaces_and_starts_an_object) {
  Json::Value v;  // null
  hv::set_json_string_list(v, "names", {"x", "", "y z"});
  ASSERT_TRUE(v.isObject());
  EXPECT_EQ(hv::get_json_string_list(v, "names"), (std::vector<std::string>{"x", "", "y z"}));

  // An empty list replaces the old one with an empty array and keeps the member. Reading can't
  // tell this from a missing member, as both give an empty list.
  hv::set_json_string_list(v, "names", {});
  EXPECT_TRUE(v["names"].isArray());
  EXPECT_EQ(hv::write_json_compact(v), "{\"names\":[]}\n");
  EXPECT_TRUE(hv::get_json_string_list(v, "names").empty());
  EXPECT_TRUE(hv::get_json_string_list(v, "missing").empty());
}

TEST(Json_string_list, elements_convert_as_the_library_does_but_numbers_are_refused) {
  Json::Value v = hv::parse_json("{\"ok\": [null, true, false, \"s\"]}");
  EXPECT_EQ(hv::get_json_string_list(v, "ok"), (std::vector<std::string>{"", "true", "false", "s"}));

  // The numbers cover a positive and a negative integer, a fraction and 2^64-1, which fits only an
  // unsigned 64-bit type; the last case is a nested array.
  for (const char* bad : {"{\"l\": [\"a\", 1]}", "{\"l\": [-1]}", "{\"l\": [2.5]}",
                          "{\"l\": [18446744073709551615]}", "{\"l\": [[\"a\"]]}"}) {
    Json::Value b = hv::parse_json(bad);
    try {
      hv::get_json_string_list(b, "l");
      ADD_FAILURE() << "no exception for " << bad;
    } catch (const Json::LogicError& e) {
      EXPECT_STREQ(e.what(), "Type is not convertible to string") << bad;
    }
  }
}

}  // namespace
