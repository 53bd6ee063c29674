/*
 * Tests the spreadsheet container: its resource counters, copies and moves, column lookup, and its
 * archive and file forms. golden_sheet is saved and compared with stored fixtures, then loaded
 * back and compared through typed_shape, which shows cell types as well as texts. Version0_sheet
 * writes the older layout, so that loading it can be tested in both archive forms. The file tests
 * put the same XML through gzip and also feed in damaged input. golden_sheet, golden_shape and the
 * version 1 fixtures describe one table and must change together.
 */
#include "utility/sheet/spreadsheet_data.hpp"
#include "utility/sheet/table_text.hpp"

#include "support/archive_text.hpp"
#include "support/gunzip.hpp"
#include "utility/gzip_filter.hpp"
#include "utility/resource_usage.hpp"

#include <boost/serialization/string.hpp>
#include <boost/serialization/vector.hpp>
#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <boost/uuid/uuid_serialize.hpp>
#include <gtest/gtest.h>

#include <clocale>
#include <sstream>
#include <string>
#include <vector>

namespace {

using plx_test::read_file;
using plx_test::typed_shape;

// Directory of the stored fixtures; each read appends a slash and the file name.
const std::string data_dir = PLX_TEST_DATA_DIR;

// The counter's current value (report_resource_usage passes every category in turn).
std::uint64_t current(unsigned index) {
  // The pair carries the category sought and its result; the result stays 0 if no category has
  // that index.
  std::pair<unsigned, std::uint64_t> wanted{index, 0};
  hv::report_resource_usage(
      [](void* user_data, const char*, unsigned i, std::uint64_t value, std::uint64_t) {
        // The lambda captures nothing, so its state comes in through user_data and must be cast
        // back to the exact type of wanted.
        auto* w = static_cast<std::pair<unsigned, std::uint64_t>*>(user_data);
        if (i == w->first) w->second = value;
      },
      &wanted);
  return wanted.second;
}

const unsigned objects = hv::RESOURCE_SPREADSHEET_DATA_OBJECTS;
const unsigned bytes = hv::RESOURCE_SPREADSHEET_DATA_BYTES;

TEST(Spreadsheet_data, objects_and_byte_estimates_are_counted) {
  // Every check is relative to these starting values, so sheets counted before the test do not
  // disturb it.
  const std::uint64_t objects_before = current(objects);
  const std::uint64_t bytes_before = current(bytes);
  {
    hv::Spreadsheet_data empty("empty");
    EXPECT_EQ(current(objects), objects_before + 1);
    EXPECT_EQ(empty.byte_count(), 0u) << "nothing is counted before the first update";
    empty.update_byte_count();
    // The estimate is 96 for the object plus 8 for each cell; an empty table has no cells.
    EXPECT_EQ(empty.byte_count(), 96u);

    hv::Spreadsheet_data sized(10, 3);
    EXPECT_EQ(current(objects), objects_before + 2);
    sized.update_byte_count();
    sized.update_byte_count();  // counted once, not twice
    // 10 rows of 3 columns: 96 + 240 = 336.
    EXPECT_EQ(sized.byte_count(), 96u + 8u * 3u * 10u);
    EXPECT_EQ(current(bytes), bytes_before + 96 + 336);

    // A move makes a third counted object, since the source lives on. The cells go over but the
    // recorded estimate does not, so the new object has 0 until its own update.
    hv::Spreadsheet_data moved(std::move(sized));
    EXPECT_EQ(current(objects), objects_before + 3);
    EXPECT_EQ(sized.byte_count(), 336u) << "the source keeps what it recorded";
    EXPECT_EQ(moved.byte_count(), 0u);
    EXPECT_EQ(sized.csv.column_count(), 0);
    EXPECT_EQ(moved.csv.column_count(), 3);
    moved.update_byte_count();
    // The source still holds its recorded 336 although its cells are gone, so the total is 96 +
    // 336 + 336 = 768 until it is destroyed.
    EXPECT_EQ(current(bytes), bytes_before + 96 + 336 + 336);
  }
  // All three sheets ended with the scope, and each must have taken back exactly what it had
  // added.
  EXPECT_EQ(current(objects), objects_before);
  EXPECT_EQ(current(bytes), bytes_before);
}

TEST(Spreadsheet_data, constructors_copy_name_cells_and_notes) {
  const hv::Spreadsheet_data unnamed;
  EXPECT_EQ(unnamed.name, "");
  EXPECT_TRUE(unnamed.notes().empty());

  hv::Spreadsheet_data sized(2, 3);
  EXPECT_EQ(sized.csv.row_count(), 2);
  EXPECT_EQ(sized.csv.column_count(), 3);
  // Cells made by the sizing constructor start as inline text, not as numbers.
  for (const auto& column : sized.csv.columns) {
    for (const hv::CSV_cell& cell : column) EXPECT_EQ(cell.type, hv::CELL_INLINE_TEXT);
  }
  sized.name = "sized";
  sized.csv.set_cell_text(1, 0, "a text longer than seven");
  // Key -1 holds notes about the whole table; keys from 0 up are column indexes.
  sized.notes()[-1].push_back("about the table");
  sized.notes()[2].push_back("about column 2");

  // Copied before the source changes below, so a copy that shared cells or notes with it would
  // show "changed" or a second table note.
  hv::Spreadsheet_data copy(sized);
  sized.notes()[-1].push_back("added later");
  sized.csv.set_cell_text(1, 0, "changed");
  EXPECT_EQ(copy.name, "sized");
  EXPECT_EQ(hv::cell_to_string(copy.csv.columns[0][1]), "a text longer than seven");
  EXPECT_EQ(copy.notes().at(-1), std::vector<std::string>{"about the table"});
  EXPECT_EQ(copy.notes().at(2), std::vector<std::string>{"about column 2"});

  // Moved after the second table note was added, hence two notes under -1 here against one in the
  // copy.
  hv::Spreadsheet_data moved(std::move(sized));
  EXPECT_EQ(moved.name, "sized");
  EXPECT_EQ(moved.notes().at(-1).size(), 2u);
  // The source is read after the move on purpose: it must stay usable, with an empty name and an
  // empty notes map.
  EXPECT_TRUE(sized.notes().empty()) << "the source keeps an empty map, never none";
  EXPECT_EQ(sized.name, "");
}

TEST(Spreadsheet_data, column_names_are_the_texts_of_row_1) {
  hv::Spreadsheet_data s;
  EXPECT_TRUE(s.column_names().empty());
  EXPECT_EQ(s.find_column("x"), -1);
  // With one row there is only the description row, so the "x" placed in row 0 must not be found
  // as a name.
  s.csv.resize(1, 2);
  s.csv.set_cell_text(0, 0, "x");
  EXPECT_TRUE(s.column_names().empty()) << "descriptions only";
  EXPECT_EQ(s.find_column("x"), -1);
  s.csv.resize(3, 3);
  s.csv.set_cell_text(1, 0, "flow rate (l/s)");
  s.csv.set_cell_text(1, 1, "2010");
  s.csv.set_cell_text(1, 2, "flow rate (l/s)");
  EXPECT_EQ(s.column_names(), (std::vector<std::string>{"flow rate (l/s)", "2010", "flow rate (l/s)"}));
  // Of two equal names, at 0 and 2, the lower index wins.
  EXPECT_EQ(s.find_column("flow rate (l/s)"), 0);
  EXPECT_EQ(s.find_column("2010"), 1);
  // The whole name has to match; the start of one is not enough.
  EXPECT_EQ(s.find_column("flow"), -1);
  s.csv.set_cell_text(1, 2, "");
  // An empty name can be searched for like any other and finds the column whose name was just
  // cleared.
  EXPECT_EQ(s.find_column(""), 2);
}

// The texts are chosen to strain quoting: quotes in the name, a comma inside a cell and a
// backslash at the end of one. "1e-3" goes in as a number and comes back as 0.001, not in its
// typed form.
hv::Spreadsheet_data golden_sheet() {
  hv::Spreadsheet_data s("Sheet \"one\"");
  s.csv.resize(4, 3);
  const char* cells[4][3] = {{"time of day", "flow rate", ""},
                             {"t", "flow", "note"},
                             {"0.5", "12", "a long remark, with a comma"},
                             {"1e-3", "-7", "C:\\data\\"}};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 3; ++c) s.csv.set_cell_text(r, c, cells[r][c]);
  }
  return s;
}

// Cells are parted by | and each row ends with /. A real has ~ before it, an integer has #, and a
// text has no mark.
const char* const golden_shape =
    "time of day|flow rate|/t|flow|note/~0.5|#12|a long remark, with a comma/~0.001|#-7|C:\\data\\/";

TEST(Spreadsheet_archive, golden_xml_and_text_forms) {
  const hv::Spreadsheet_data s = golden_sheet();
  const std::string xml = read_file(data_dir + "/spreadsheet_v1.xml");
  const std::string text = read_file(data_dir + "/spreadsheet_v1.txt");
  // Saving has to match the stored files byte for byte, so any change of layout or number format
  // shows up here.
  EXPECT_EQ(plx_test::to_xml(s, "spreadsheet"), xml);
  EXPECT_EQ(plx_test::to_text(s), text);

  hv::Spreadsheet_data from_xml, from_text;
  plx_test::from_xml(xml, "spreadsheet", from_xml);
  plx_test::from_text(text, from_text);
  for (const hv::Spreadsheet_data* loaded : {&from_xml, &from_text}) {
    EXPECT_EQ(loaded->name, "Sheet \"one\"");
    EXPECT_EQ(typed_shape(loaded->csv), golden_shape);
    // 4 rows of 3 columns: 96 + 96 = 192.
    EXPECT_EQ(loaded->byte_count(), 96u + 8u * 3u * 4u) << "a load updates the estimate";
  }

  // An older library writes an older header version; its files load the same.
  std::string old_header = xml;
  // find returns the first match, the archive header, and 12 is the length of version="18" with
  // its quotes.
  old_header.replace(old_header.find("version=\"18\""), 12, "version=\"13\"");
  hv::Spreadsheet_data from_old;
  plx_test::from_xml(old_header, "spreadsheet", from_old);
  EXPECT_EQ(typed_shape(from_old.csv), golden_shape);
}

TEST(Spreadsheet_archive, archive_ignores_the_process_locale) {
  hv::Spreadsheet_data s = golden_sheet();
  // 0.1 puts a decimal mark at the start of a row, where the check below looks for it.
  s.csv.set_cell_text(2, 0, "0.1");
  const std::string plain = plx_test::to_xml(s, "spreadsheet");
  std::ostringstream plain_file;
  s.save_to_stream(plain_file);
  std::string comma;
  std::ostringstream comma_file;
  {
    plx_test::Comma_locale guard;
    // The skip must come before setlocale, or the test would leave with the locale changed.
    if (!guard.active()) GTEST_SKIP() << "de_DE.UTF-8 is not installed (scripts/install-deps)";
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    comma = plx_test::to_xml(s, "spreadsheet");
    s.save_to_stream(comma_file);
    // Set back inside the scope, so that the comparisons below run in the C locale.
    std::setlocale(LC_ALL, "C");
  }
  // With a decimal comma the row would begin "0,1,12," and read back as one column too many.
  EXPECT_NE(plain.find("\n0.1,12,"), std::string::npos) << plain;
  EXPECT_EQ(comma, plain);
  EXPECT_EQ(comma_file.str(), plain_file.str());
}

TEST(Spreadsheet_archive, reals_keep_15_digits) {
  hv::Spreadsheet_data s(1, 1);
  double x = 0.12345678901234567;
  hv::CSV_cell cell;
  // The payload is set directly, so the full double reaches the cell without passing through text.
  cell.set_payload(hv::CELL_REAL, x);
  s.csv.set_cell(0, 0, cell);
  const std::string xml = plx_test::to_xml(s, "spreadsheet");
  // 0.12345678901234567 rounded to 15 digits ends in 346, since the digits dropped after 345 are
  // 67.
  EXPECT_NE(xml.find("<csv_text>0.123456789012346\n</csv_text>"), std::string::npos) << xml;
  hv::Spreadsheet_data back;
  plx_test::from_xml(xml, "spreadsheet", back);
  // The loaded value equals the shortened number, not x: saving loses the digits past the
  // fifteenth.
  EXPECT_EQ(hv::cell_to_double(back.csv.columns[0][0]), 0.123456789012346);
}

// The layout of older files, written here with the library's own vector form.
struct Version0_sheet {
  std::string name;
  boost::uuids::uuid uuid{};
  boost::uuids::uuid parent_uuid{};
  std::vector<std::vector<std::string>> data;

  // Boost gives a class version 0 unless told otherwise, which is what marks this layout as the
  // old one. The order of the four fields is part of the format, because the text archive has no
  // tags to tell them apart; in XML the names are the tags.
  template <class Archive>
  void serialize(Archive& ar, unsigned int) {
    ar& boost::serialization::make_nvp("name", name);
    ar& boost::serialization::make_nvp("uuid", uuid);
    ar& boost::serialization::make_nvp("parent_uuid", parent_uuid);
    ar& boost::serialization::make_nvp("data", data);
  }
};

Version0_sheet old_sheet() {
  Version0_sheet old;
  old.name = "old sheet";
  std::istringstream("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9") >> old.uuid;
  // The outer list holds columns, not rows. The third has two entries where the others have three.
  old.data = {{"a", "1", "2"}, {"b", "x y", "3"}, {"x\"y", "C:\\old\\"}};
  return old;
}

// Columns of unequal length (the last is one short) and texts with a quote and a final
// backslash: the short column gives an empty cell, and the texts come back as they were.
const char* const old_shape = "a|b|x\"y/#1|x y|C:\\old\\/#2|#3|/";

TEST(Spreadsheet_archive, version_0_files_load_and_save_as_version_1) {
  const std::string fixture = read_file(data_dir + "/spreadsheet_v0.xml");
  std::string written = plx_test::to_xml(old_sheet(), "spreadsheet");
  // The fixture carries header version 13 while the library here writes 18; with that one number
  // replaced, the rest must be equal.
  written.replace(written.find("version=\"18\""), 12, "version=\"13\"");
  EXPECT_EQ(written, fixture) << "the fixture is what the library writes for that layout";

  hv::Spreadsheet_data from_xml, from_text;
  plx_test::from_xml(fixture, "spreadsheet", from_xml);
  // The old text form has no stored fixture, so it is written on the spot from the same layout.
  plx_test::from_text(plx_test::to_text(old_sheet()), from_text);
  for (const hv::Spreadsheet_data* loaded : {&from_xml, &from_text}) {
    EXPECT_EQ(loaded->name, "old sheet");
    EXPECT_EQ(typed_shape(loaded->csv), old_shape);
    // The short column is filled up, so the estimate counts 3 rows of 3 columns: 96 + 72 = 168.
    EXPECT_EQ(loaded->byte_count(), 96u + 8u * 3u * 3u);
  }

  const std::string saved = plx_test::to_xml(from_xml, "spreadsheet");
  // A sheet loaded from version 0 is saved as version 1, with its cells in csv_text and without
  // either uuid.
  EXPECT_NE(saved.find("<spreadsheet class_id=\"0\" tracking_level=\"1\" version=\"1\" object_id=\"_0\">"),
            std::string::npos);
  EXPECT_NE(saved.find("<csv_text>"), std::string::npos);
  EXPECT_EQ(saved.find("uuid"), std::string::npos);
}

TEST(Spreadsheet_archive, damaged_and_newer_files_are_rejected) {
  std::string fixture = read_file(data_dir + "/spreadsheet_v0.xml");
  // The first count of 3 now claims four billion entries that the file does not hold; the load
  // must end with an error.
  fixture.replace(fixture.find("<count>3</count>"), 16, "<count>4000000000</count>");
  hv::Spreadsheet_data s;
  EXPECT_NE(plx_test::xml_load_error(fixture, "spreadsheet", s), "");

  std::string newer = read_file(data_dir + "/spreadsheet_v1.xml");
  // This local hides the function current() for the rest of the test.
  const std::string current = "<spreadsheet class_id=\"0\" tracking_level=\"1\" version=\"1\"";
  newer.replace(newer.find(current), current.size(), "<spreadsheet class_id=\"0\" tracking_level=\"1\" version=\"2\"");
  hv::Spreadsheet_data n;
  // The whole message is compared, so rewording it in the loader means changing it here.
  EXPECT_EQ(plx_test::xml_load_error(newer, "spreadsheet", n),
            "invalid archive: hv::Spreadsheet_data class version 2 is newer than this program reads (1)");

  std::string bad_uuid = read_file(data_dir + "/spreadsheet_v0.xml");
  // Eight characters replace eight, so only the hex digits are wrong and the length of the uuid
  // stays right.
  bad_uuid.replace(bad_uuid.find("0f1e2d3c"), 8, "not-hex!");
  hv::Spreadsheet_data t;
  EXPECT_NE(plx_test::xml_load_error(bad_uuid, "spreadsheet", t), "");
}

using plx_test::gunzip;

TEST(Spreadsheet_file, is_gzip_around_the_xml_archive) {
  const hv::Spreadsheet_data s = golden_sheet();
  std::ostringstream out;
  EXPECT_TRUE(s.save_to_stream(out));
  const std::string file = out.str();
  const unsigned char header[] = {0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF};
  // ASSERT, because the loop below indexes the file up to the header's length.
  ASSERT_GE(file.size(), sizeof header);
  for (std::size_t i = 0; i < sizeof header; ++i) {
    EXPECT_EQ(static_cast<unsigned char>(file[i]), header[i]) << "byte " << i;
  }
  const std::string xml = gunzip(file);
  EXPECT_EQ(xml, read_file(data_dir + "/spreadsheet_v1.xml"));

  // Loading must accept both the compressed file and the bare XML, and give the same table.
  for (const std::string& form : {file, xml}) {
    std::istringstream in(form);
    hv::Spreadsheet_data loaded;
    EXPECT_TRUE(loaded.load_from_stream(in));
    EXPECT_EQ(loaded.name, "Sheet \"one\"");
    EXPECT_EQ(typed_shape(loaded.csv), golden_shape);
  }
  std::istringstream old_file(read_file(data_dir + "/spreadsheet_v0.xml"));
  hv::Spreadsheet_data old;
  EXPECT_TRUE(old.load_from_stream(old_file));
  EXPECT_EQ(typed_shape(old.csv), old_shape);
}

TEST(Spreadsheet_file, unreadable_streams_answer_false) {
  std::ostringstream out;
  golden_sheet().save_to_stream(out);
  const std::string file = out.str();
  std::string damaged = file;
  // XOR with a nonzero value always changes the byte; the length stays the same, so this case
  // differs from the truncated one.
  damaged[damaged.size() / 2] ^= 0x55;
  const std::string cases[] = {"", "neither gzip nor xml", file.substr(0, file.size() / 2), damaged,
                               "<not an archive/>"};
  for (const std::string& text : cases) {
    std::istringstream in(text);
    hv::Spreadsheet_data loaded;
    // Only the size is printed, since some of the cases are binary.
    EXPECT_FALSE(loaded.load_from_stream(in)) << text.size();
  }
}

}  // namespace
