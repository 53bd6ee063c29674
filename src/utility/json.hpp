#pragma once
// Helpers over jsoncpp: parsing with a readable error, compact and indented writing, and
// string lists under a key. Only the forward declarations of jsoncpp are pulled in here;
// a caller that builds or reads values includes <json/value.h> itself.

#include "utility/detailed_error.hpp"

#include <json/forwards.h>

#include <string>
#include <vector>

namespace hv {

// Parses `text` into `value`; comments are accepted and kept. A syntax error throws
// json_parse_error, whose details show the start of the offending text; `value` is then in
// whatever state the reader left it.
void parse_json_into(Json::Value& value, const std::string& text);

// Parses `text` into a fresh value (see parse_json_into).
Json::Value parse_json(const std::string& text);

// One line, no spaces between tokens, a newline at the end.
std::string write_json_compact(const Json::Value& value);

// Indented three spaces per level, a newline at the end.
std::string write_json_styled(const Json::Value& value);

// value[key] becomes an array of `strings` in order (value becomes an object if null).
void set_json_string_list(Json::Value& value, const std::string& key,
                          const std::vector<std::string>& strings);

// The elements of value[key] as text, in order; a missing key gives an empty list. Null
// gives "", a boolean "true" or "false"; a number, array or object throws Json::LogicError
// "Type is not convertible to string".
std::vector<std::string> get_json_string_list(const Json::Value& value, const std::string& key);

}  // namespace hv
