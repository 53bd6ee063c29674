/*
 * Pins the version values of the build and the shape of the JSON record made from them. The record
 * is first matched as raw text, for its exact spacing, and then parsed, so that its fields can be
 * compared with what the accessors return. A change of version needs the numbers here changed
 * along with it.
 */
#include "utility/build_record.hpp"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

TEST(Build_record, accessors_return_the_versions_of_this_build) {
  EXPECT_EQ(hv::version_number(), 1240);
  EXPECT_EQ(hv::build_number(), 9367);
  EXPECT_STREQ(hv::version_text(), "1.24.0");
  EXPECT_STREQ(hv::version_number_text(), "1240");
  EXPECT_STREQ(hv::build_number_text(), "9367");
  // The revision has to be exactly 40 lower-case hexadecimal digits.
  EXPECT_TRUE(std::regex_match(hv::revision_text(), std::regex("^[0-9a-f]{40}$"))) << hv::revision_text();
  EXPECT_TRUE(std::regex_match(hv::build_tag(), std::regex("^[A-Za-z0-9._+-]+$"))) << hv::build_tag();
}

TEST(Build_record, is_one_json_line_with_the_fields_in_order_matching_the_accessors) {
  const std::string text = hv::build_record_text();
  // One field: a non-empty key, a colon with a blank on both sides, and a value that may be empty
  // but holds no quote.
  const std::string entry = R"("[^"]+" : "[^"]*")";
  EXPECT_TRUE(std::regex_match(text, std::regex("^\\{" + entry + "(, " + entry + ")*\\}$"))) << text;

  boost::property_tree::ptree tree;
  std::istringstream in(text);
  boost::property_tree::read_json(in, tree);
  std::vector<std::string> keys;
  for (const auto& [key, child] : tree) {
    keys.push_back(key);
    // A nested object or array would show up as children of the node.
    EXPECT_TRUE(child.empty()) << key << " is not a plain value";
  }
  // A property tree keeps the order of the input, so comparing vectors checks the order of the
  // fields as well as their names.
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "build-tag", "build", "revision", "version",
                                            "version-number", "os", "arch"}));
  EXPECT_EQ(tree.get<std::string>("name"), "$DebugId$");
  EXPECT_EQ(tree.get<std::string>("build-tag"), hv::build_tag());
  EXPECT_EQ(tree.get<std::string>("build"), hv::build_number_text());
  EXPECT_EQ(tree.get<std::string>("revision"), hv::revision_text());
  EXPECT_EQ(tree.get<std::string>("version"), hv::version_text());
  EXPECT_EQ(tree.get<std::string>("version-number"), hv::version_number_text());
  EXPECT_EQ(tree.get<std::string>("os"), "Linux");
  EXPECT_EQ(tree.get<std::string>("arch"), "64");
}

}  // namespace
