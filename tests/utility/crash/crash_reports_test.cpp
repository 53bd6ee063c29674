/*
 * Checks how crash reports left in a directory are gathered into a property tree, listed and
 * removed. The fixture builds a reports directory inside a scratch directory, and Planted_reports
 * fills it with good records among links, foreign files, oversized dumps and names that point
 * elsewhere. The same planted set then goes through gathering, finding and removal, so the three
 * can be compared on equal input.
 */
#include "utility/crash/crash_reports.hpp"

#include "utility/scratch_directory.hpp"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using boost::property_tree::ptree;
using plx_test::entry_names;
using plx_test::Scratch_directory;
using plx_test::write_file;

// Builds a record in the dumper's format, naming `dump` as its dump file. The name is put in
// unescaped, so it must hold no quote or backslash.
std::string record_naming(const std::string& dump) {
  return R"({"VERSION" : {"version" : "1.24.0", "build" : "9367"}, "FILENAME" : ")" + dump +
         R"(", "TIME" : "Thu Jan  1 00:00:00 1970 "})";
}

// A reports directory inside a scratch directory, so that "../x.dmp" names a real file
// outside it.
class Crash_reports : public testing::Test {
 protected:
  void SetUp() override {
    ::mkdir(reports_.c_str(), 0700);
    write_file(outside("x.dmp"), "outside the directory");
  }
  std::string in(const std::string& name) const { return reports_ + "/" + name; }
  std::string outside(const std::string& name) const { return root_ / name; }

  // FILENAME -> error_dump (nullopt: the key is absent) of each gathered report.
  std::map<std::string, std::optional<std::string>> gathered() const {
    ptree tree;
    hv::add_crash_reports(tree, reports_);
    std::map<std::string, std::optional<std::string>> result;
    // With no report the "errors" node is absent altogether, which gives an empty map.
    if (!tree.get_child_optional("errors")) return result;
    for (const auto& [key, report] : tree.get_child("errors")) {
      // The empty key matters because the JSON writer turns unnamed children into an array.
      EXPECT_EQ(key, "");
      const std::string filename = report.get<std::string>("error_info.FILENAME");
      const auto dump = report.get_optional<std::string>("error_dump");
      // An absent key and an empty value mean different things: absent when the dump's name was
      // refused, empty when the name was acceptable but the file could not be read.
      result[filename] = dump ? std::optional<std::string>(*dump) : std::nullopt;
    }
    return result;
  }

  // Declared before reports_, whose initializer uses it.
  Scratch_directory root_;
  std::string reports_ = root_ / "reports";
};

TEST_F(Crash_reports, two_reports_become_two_unnamed_children_of_errors) {
  write_file(in("error_100.txt"), record_naming("100.dmp"));
  write_file(in("100.dmp"), "frame 1\nframe 2\n");
  write_file(in("error_200.txt"), record_naming("200.dmp"));
  // The length is given because the text holds a zero byte, at which a plain C string would end.
  // Bytes that are not text must come through unchanged.
  write_file(in("200.dmp"), std::string("\x01\0\xff\n", 4));

  ptree tree;
  hv::add_crash_reports(tree, reports_);
  const ptree& errors = tree.get_child("errors");
  ASSERT_EQ(errors.size(), 2u);
  std::map<std::string, std::string> dumps;
  for (const auto& [key, report] : errors) {
    EXPECT_EQ(key, "");
    EXPECT_EQ(report.get<std::string>("error_info.VERSION.version"), "1.24.0");
    EXPECT_EQ(report.get<std::string>("error_info.TIME"), "Thu Jan  1 00:00:00 1970 ");
    dumps[report.get<std::string>("error_info.FILENAME")] = report.get<std::string>("error_dump");
  }
  EXPECT_EQ(dumps, (std::map<std::string, std::string>{{"100.dmp", "frame 1\nframe 2\n"},
                                                       {"200.dmp", std::string("\x01\0\xff\n", 4)}}));
  std::ostringstream json;
  // The last argument turns off indentation, so the array's start can be searched for as one
  // compact piece.
  boost::property_tree::write_json(json, tree, false);
  EXPECT_NE(json.str().find("\"errors\":[{"), std::string::npos) << json.str();
}

TEST_F(Crash_reports, without_reports_nothing_is_added) {
  write_file(in("other.txt"), record_naming("1.dmp"));
  // An empty record is what a dumper that is still running has in place, so it does not count as a
  // report.
  write_file(in("error_1.txt"), "");
  ptree tree;
  tree.put("kept", "1");
  hv::add_crash_reports(tree, reports_);
  EXPECT_FALSE(tree.get_child_optional("errors"));
  // The tree must keep its earlier content and gain nothing, not even an empty "errors" node.
  EXPECT_EQ(tree.size(), 1u);
  // A missing directory is treated like one without reports.
  hv::add_crash_reports(tree, root_ / "missing");
  EXPECT_FALSE(tree.get_child_optional("errors"));
}

// A directory of planted files: only regular records of ours named "error_*.txt" count, and
// only plain ".dmp" names of regular files of ours are read.
class Planted_reports : public Crash_reports {
 protected:
  void SetUp() override {
    Crash_reports::SetUp();
    write_file(in("error_1.txt"), record_naming("1.dmp"));
    write_file(in("1.dmp"), "trace\n");
    write_file(in("error_2.txt"), record_naming("missing.dmp"));
    // This name leads out of the directory to a file that really exists, so if it were followed,
    // the content would show up in the result.
    write_file(in("error_3.txt"), record_naming("../x.dmp"));
    write_file(in("error_4.txt"), record_naming("x.txt"));
    write_file(in("error_5.txt"), record_naming("link.dmp"));
    fs::create_symlink(outside("x.dmp"), in("link.dmp"));
    write_file(in("error_6.txt"), record_naming("big.dmp"));
    // A hundred bytes over the cap, so that gathering has to cut the dump to exactly the cap.
    write_file(in("big.dmp"), std::string(hv::crash_file_read_cap + 100, 'b'));
    write_file(in("error_bad.txt"), "not json");
    // Never reports:
    write_file(outside("planted.txt"), record_naming("1.dmp"));
    // The link's target is a valid record; being a link is all that rules it out.
    fs::create_symlink(outside("planted.txt"), in("error_7.txt"));
    write_file(in("error_8.txt"), "");
    write_file(in("other.txt"), record_naming("1.dmp"));
    fs::create_directory(in("error_9.txt"));
    write_file(in("error_10.dat"), record_naming("1.dmp"));
    // Just root can give a file away, so the record with a foreign owner is planted in that case
    // alone.
    if (::geteuid() == 0) {
      write_file(in("error_11.txt"), record_naming("foreign.dmp"));
      EXPECT_EQ(::chown(in("error_11.txt").c_str(), 65534, 65534), 0);
    }
  }
};

TEST_F(Planted_reports, gathering_takes_only_trusted_records_and_dump_names) {
  const auto reports = gathered();
  // error_bad.txt is missing here because its content is not JSON. The records with "../x.dmp" and
  // "x.txt" still count as reports, but without a dump.
  const std::map<std::string, std::optional<std::string>> expected = {
      {"1.dmp", "trace\n"},
      {"missing.dmp", ""},  // unreadable: present and empty
      {"../x.dmp", std::nullopt},
      {"x.txt", std::nullopt},
      {"link.dmp", ""},  // a link is refused like an unreadable file
      {"big.dmp", std::string(hv::crash_file_read_cap, 'b')},
  };
  EXPECT_EQ(reports, expected);
}

TEST_F(Planted_reports, finding_lists_every_report_with_its_plain_dump_name) {
  const auto found = hv::find_crash_reports(reports_);
  const std::set<std::pair<std::string, std::string>> listed(found.begin(), found.end());
  // The set would hide duplicates, so equal sizes show that no report is listed twice.
  EXPECT_EQ(found.size(), listed.size());
  // A dump name that is refused or cannot be parsed is given as empty, while the record is still
  // listed. A missing dump or a link keeps its name, since the name itself is plain.
  EXPECT_EQ(listed, (std::set<std::pair<std::string, std::string>>{
                        {in("error_1.txt"), "1.dmp"},
                        {in("error_2.txt"), "missing.dmp"},
                        {in("error_3.txt"), ""},
                        {in("error_4.txt"), ""},
                        {in("error_5.txt"), "link.dmp"},
                        {in("error_6.txt"), "big.dmp"},
                        {in("error_bad.txt"), ""},
                    }));
}

TEST_F(Planted_reports, removal_deletes_found_reports_and_their_dumps_only) {
  // Removal takes the seven listed records, the unparsable one among them, and the dumps 1.dmp,
  // link.dmp and big.dmp.
  hv::remove_crash_reports(reports_);
  std::set<std::string> kept = {"error_7.txt", "error_8.txt", "other.txt", "error_9.txt", "error_10.dat"};
  // The foreign record exists just when the test runs as root, and it has to stay.
  if (::geteuid() == 0) kept.insert("error_11.txt");
  EXPECT_EQ(entry_names(reports_), kept);
  // Neither the "../x.dmp" record nor the removal of link.dmp may touch the file outside; for the
  // link, the link itself goes and not its target.
  EXPECT_EQ(plx_test::read_file(outside("x.dmp")), "outside the directory");
  EXPECT_TRUE(fs::exists(outside("planted.txt")));
}

TEST_F(Planted_reports, a_directory_reached_through_a_link_is_not_read) {
  // The link leads to a directory full of valid reports, so an empty result can come just from
  // refusing the link.
  const std::string link = root_ / "link-to-reports";
  fs::create_directory_symlink(reports_, link);
  ptree tree;
  hv::add_crash_reports(tree, link);
  EXPECT_FALSE(tree.get_child_optional("errors"));
  EXPECT_TRUE(hv::find_crash_reports(link).empty());
  hv::remove_crash_reports(link);
  // Removal through the link must leave the real directory's files in place.
  EXPECT_TRUE(fs::exists(in("error_1.txt")));
}

}  // namespace
