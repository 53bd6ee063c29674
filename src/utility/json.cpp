#include "utility/json.hpp"

#include <json/json.h>

namespace hv {

namespace {

constexpr std::size_t excerpt_length = 50;

std::string excerpt(const std::string& text) {
  if (text.size() < excerpt_length) return text;
  return text.substr(0, excerpt_length) + "...";
}

}  // namespace

void parse_json_into(Json::Value& value, const std::string& text) {
  Json::Reader reader;
  std::string errors;
  try {
    if (reader.parse(text, value, /*collectComments=*/true)) return;
    errors = reader.getFormattedErrorMessages();
  } catch (const Json::Exception& e) {
    // The reader throws instead of reporting when the nesting is too deep; a caller must see
    // that as the same parse error as any other rejected text.
    errors = e.what();
  }
  throw json_parse_error("Error parsing JSON object: " + errors, "Offending json: " + excerpt(text));
}

Json::Value parse_json(const std::string& text) {
  Json::Value value;
  parse_json_into(value, text);
  return value;
}

std::string write_json_compact(const Json::Value& value) {
  Json::FastWriter writer;
  return writer.write(value);
}

std::string write_json_styled(const Json::Value& value) {
  Json::StyledWriter writer;
  return writer.write(value);
}

void set_json_string_list(Json::Value& value, const std::string& key,
                          const std::vector<std::string>& strings) {
  Json::Value list(Json::arrayValue);
  for (const std::string& s : strings) list.append(s);
  value[key] = std::move(list);
}

std::vector<std::string> get_json_string_list(const Json::Value& value, const std::string& key) {
  std::vector<std::string> out;
  const Json::Value& list = value[key];
  for (const Json::Value& element : list) {
    // jsoncpp turns numbers into text silently; a list of strings must not accept them.
    if (element.isNumeric()) throw Json::LogicError("Type is not convertible to string");
    out.push_back(element.asString());
  }
  return out;
}

}  // namespace hv
