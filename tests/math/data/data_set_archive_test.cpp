/*
 * Checks that data sets, statistics, split masks and aligned columns survive XML and text archives
 * and that the written layout equals stored fixtures. The usual path is sample() to write_archive
 * to a string, then read_archive into a second object, which the expect_same helpers compare with
 * the first. The failure tests edit the written XML or spell out a text archive by hand and expect
 * an exception. The locale test is the one that touches process-wide state, so it has to put the
 * global locale back.
 */
#include "math/data/archive_support.hpp"
#include "math/data/data_test_support.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace data_set_archive_test {

using text_iarchive = hv::Text_iarchive;
using boost::archive::text_oarchive;
using xml_iarchive = hv::Xml_iarchive;
using boost::archive::xml_oarchive;
using Column = hv::aligned_vector<double, 16, true, true>;

constexpr double inf = std::numeric_limits<double>::infinity();
// A quiet NaN with 0x123 in its low bits, so its bit pattern differs from that of the default NaN
// and a lost payload can be told apart.
const double payload_nan = std::bit_cast<double>(std::uint64_t(0x7FF8000000000123));

// The library's own version in the header is not ours to guard: the number after the
// signature (XML: version="18"; text: "archive 18 ") becomes "#".
std::string without_library_version(std::string text) {
  // The XML mark ends with the opening quote and the text mark with a space, so the digits start
  // right behind either. The text mark cannot match an XML header, where a quote follows the
  // signature instead of a space.
  for (const char* mark : {"signature=\"serialization::archive\" version=\"", "serialization::archive "}) {
    const std::size_t at = text.find(mark);
    if (at == std::string::npos) continue;
    const std::size_t from = at + std::string(mark).size();
    std::size_t to = from;
    while (to < text.size() && text[to] >= '0' && text[to] <= '9') ++to;
    // Just the run of digits goes: version="18" becomes version="#", and everything behind it
    // still has to match the fixture.
    return text.replace(from, to - from, "#");
  }
  // A text without either mark comes back as it is. A fixture that could not be opened reads as an
  // empty string and so fails the comparison.
  return text;
}

// Two series, one weighted; values include NaN (with a payload) and both infinities.
math::Data_set sample() {
  math::Data_set ds;
  // The weights come first, then the columns: column 0 is 1 and NaN with row weights 2 and 0.5,
  // column 1 is 3 and infinity.
  ds.series.push_back(plx_test::series({2, 0.5}, {{1, payload_nan}, {3, inf}}));
  ds.series.push_back(plx_test::series({}, {{-inf}, {4}}));
  ds.update_stats();
  // Has to follow update_stats(), which renews the hash. The fixed text makes two calls of
  // sample() equal and lets the archive match a stored fixture.
  ds.hash = "0a1b2c3d-0000-4000-8000-00000000abcd";
  return ds;
}

// Compares two records field by field. NaN is unequal to itself, so a NaN on the left asks for a
// NaN on the right, whatever its payload; other values must be exactly equal.
void expect_same_stats(const math::Data_stats& a, const math::Data_stats& b) {
  const double fa[] = {a.min, a.max, a.mean, a.median, a.sd, a.iqm, a.iqr, a.distinct, a.nans, a.zeros};
  const double fb[] = {b.min, b.max, b.mean, b.median, b.sd, b.iqm, b.iqr, b.distinct, b.nans, b.zeros};
  // The bound is the length of both arrays, so a new statistic has to be added to each array at
  // the same place and the bound raised. The printed index names the field: 8 is nans.
  for (int i = 0; i < 10; ++i) {
    if (std::isnan(fa[i])) {
      EXPECT_TRUE(std::isnan(fb[i])) << i;
    } else {
      EXPECT_EQ(fa[i], fb[i]) << i;
    }
  }
  EXPECT_EQ(a.datatype, b.datatype);
}

// The size assertion leaves this helper before the loop could index past the end of the shorter
// list, but the calling test goes on. The prepared flag is not compared.
void expect_same_data_set(const math::Data_set& a, const math::Data_set& b) {
  plx_test::expect_same_series(a.series, b.series);
  ASSERT_EQ(a.x_stats.size(), b.x_stats.size());
  for (std::size_t i = 0; i < a.x_stats.size(); ++i) expect_same_stats(a.x_stats[i], b.x_stats[i]);
  EXPECT_EQ(a.hash, b.hash);
}

// Writes the sample, compares the text with the fixture and then reads back what was just written,
// not the fixture. The layout check does not stop the function, so a changed layout still shows
// whether the round trip works.
template <class Oarchive, class Iarchive>
void check_golden_round_trip(const char* fixture) {
  SCOPED_TRACE(fixture);
  const math::Data_set ds = sample();
  const std::string written = plx_test::write_archive<Oarchive>("data_set", ds);
  EXPECT_EQ(without_library_version(written), without_library_version(plx_test::read_fixture(fixture)));
  math::Data_set back;
  back.series.resize(5);  // reading replaces whatever was there
  plx_test::read_archive<Iarchive>(written, "data_set", back);
  expect_same_data_set(ds, back);
  EXPECT_TRUE(std::isnan(back.x_stats[0].iqm));
  // Over both series column 0 holds 1, NaN and minus infinity. The expected 2 means that the
  // infinity is counted along with the NaN.
  EXPECT_EQ(back.x_stats[0].nans, 2.0);
}

// The two template arguments must be of the same form, since the reader gets exactly the text that
// the writer produced.
TEST(Data_set_archive, xml_and_text_match_the_golden_layout_and_read_back_bit_for_bit) {
  check_golden_round_trip<xml_oarchive, xml_iarchive>("data_set_v3.xml");
  check_golden_round_trip<text_oarchive, text_iarchive>("data_set_v3.txt");
}

TEST(Data_set_archive, aligned_vectors_write_count_binary_and_base64_data) {
  const std::string one = plx_test::write_archive<xml_oarchive>("v", plx_test::column({1.0}));
  EXPECT_NE(one.find("<count>1</count>"), std::string::npos) << one;
  EXPECT_NE(one.find("<binary>1</binary>"), std::string::npos) << one;
  // 1.0 is stored as the bytes 00 00 00 00 00 00 F0 3F, lowest first. The first six give eight
  // times A, the last two give 8D8 and one padding sign.
  EXPECT_NE(one.find("<data>\nAAAAAAAA8D8=\n"), std::string::npos) << one;

  const std::string empty = plx_test::write_archive<xml_oarchive>("v", Column());
  EXPECT_NE(empty.find("<count>0</count>"), std::string::npos) << empty;
  // A count of 0 ends the record, with neither flag nor block behind it. Searching the whole text
  // for these words works because the value is named "v"; a name containing "data" would break the
  // next check.
  EXPECT_EQ(empty.find("binary"), std::string::npos) << empty;
  EXPECT_EQ(empty.find("data"), std::string::npos) << empty;

  // A smaller count shrinks what the vector held.
  Column v = plx_test::column({7, 8, 9});
  plx_test::read_archive<xml_iarchive>(one, "v", v);
  ASSERT_EQ(v.size(), 1);
  EXPECT_EQ(v[0], 1.0);
  // The vector still holds one element from the load before, so a count of 0 has to empty it and
  // not just add nothing.
  plx_test::read_archive<xml_iarchive>(empty, "v", v);
  EXPECT_EQ(v.size(), 0);
}

TEST(Data_set_archive, long_columns_load_back_bit_for_bit) {
  // Around and across the pieces in which the loader grows a column.
  for (const int rows : {58367, 58368, 58369, 2 * 58368 + 3}) {
    SCOPED_TRACE(rows);
    Column v;
    // Adds multiples of a constant to the bit pattern of 1.0. The largest sum, 116738 steps or
    // about 3.1e14, stays below 2^52, so the exponent does not change and all values are distinct
    // numbers from 1 up to less than 1.07.
    for (int i = 0; i < rows; ++i) v.push_back(std::bit_cast<double>(0x3FF0000000000000 + std::uint64_t(i) * 0x9E3779B9));
    // Starts with three elements that the load has to replace, while the text copy below starts
    // empty.
    Column xml_back = plx_test::column({1, 2, 3});
    plx_test::read_archive<xml_iarchive>(plx_test::write_archive<xml_oarchive>("v", v), "v", xml_back);
    Column text_back;
    plx_test::read_archive<text_iarchive>(plx_test::write_archive<text_oarchive>("v", v), "v", text_back);
    for (const Column* back : {&xml_back, &text_back}) {
      // Must stop the test on a wrong size, because memcmp would otherwise read past the end of a
      // shorter column.
      ASSERT_EQ(back->size(), rows);
      EXPECT_EQ(std::memcmp(back->data(), v.data(), rows * sizeof(double)), 0);
    }
  }
}

// After the signature length 22, the signature, 18 and two zeros, the text goes on with count 3,
// flag 0 and the three elements in decimal form.
TEST(Data_set_archive, element_items_load_like_the_binary_block) {
  // Older writers stored the elements one by one ("binary" 0).
  const std::string text = "22 serialization::archive 18 0 0 3 0 1.5 -2 nan";
  Column v;
  plx_test::read_archive<text_iarchive>(text, "v", v);
  ASSERT_EQ(v.size(), 3);
  EXPECT_EQ(v[0], 1.5);
  EXPECT_EQ(v[1], -2.0);
  EXPECT_TRUE(std::isnan(v[2]));
}

TEST(Data_set_archive, older_data_set_versions_get_new_statistics_and_hash) {
  math::Data_set v0;
  // A new data set already has a hash of its own, so it is kept here to show below that loading
  // replaced it.
  const std::string v0_hash = v0.hash;
  plx_test::read_archive<xml_iarchive>(plx_test::read_fixture("data_set_v0.xml"), "data_set", v0);
  ASSERT_EQ(v0.series.size(), 2u);
  EXPECT_EQ(v0.series[1].x[0][0], 5.0);
  EXPECT_EQ(v0.series[0].w[1], 0.25);
  ASSERT_EQ(v0.x_stats.size(), 1u);
  // The plain mean is (1 + 3 + 5) / 3 = 3, although series 0 has a weight of 0.25 on its second
  // row: weights do not enter this statistic.
  EXPECT_EQ(v0.x_stats[0].mean, 3.0);  // 1, 3, 5
  EXPECT_EQ(v0.hash.size(), 36u);
  EXPECT_NE(v0.hash, v0_hash);

  math::Data_set v2;
  plx_test::read_archive<xml_iarchive>(plx_test::read_fixture("data_set_v2.xml"), "data_set", v2);
  ASSERT_EQ(v2.series.size(), 1u);
  const math::Data_series& s = v2.series[0];
  EXPECT_TRUE(s.w.empty());  // the old "t" column is dropped
  ASSERT_EQ(s.x.size(), 2u);
  ASSERT_EQ(s.x[0].size(), 3);
  EXPECT_EQ(s.x[0][0], 1.5);
  EXPECT_EQ(s.x[0][1], -2.0);
  EXPECT_TRUE(std::isnan(s.x[0][2]));
  EXPECT_EQ(s.x[1][2], 1.0);
  ASSERT_EQ(v2.x_stats.size(), 2u);  // the stale single record is replaced
  EXPECT_EQ(v2.x_stats[0].nans, 1.0);
  EXPECT_EQ(v2.x_stats[1].datatype, math::Data_stats::boolean_type);
  // The statistics are computed anew on loading, so the hash is renewed as well instead of being
  // taken from the archive.
  EXPECT_NE(v2.hash, "stale-hash");
  EXPECT_EQ(v2.hash.size(), 36u);
}

// Class versions are counted per class, so the 3 here belongs to the statistics record and not to
// the data set. This layout has no zeros, and the field has to end up as 0.
TEST(Data_set_archive, statistics_of_version_3_have_no_zeros) {
  math::Data_stats s;
  plx_test::read_archive<xml_iarchive>(plx_test::read_fixture("data_stats_v3.xml"), "stats", s);
  EXPECT_EQ(s.min, -1.0);
  EXPECT_EQ(s.max, inf);
  EXPECT_TRUE(std::isnan(s.iqm));
  EXPECT_EQ(s.distinct, 3.0);
  EXPECT_EQ(s.nans, 4.0);
  EXPECT_EQ(s.datatype, math::Data_stats::boolean_type);
  EXPECT_EQ(s.zeros, 0.0);
}

TEST(Data_set_archive, infinite_and_nan_statistics_read_back) {
  math::Data_set ds = sample();
  // These values no longer fit the columns 3, infinity and 4. That they come back as written shows
  // that the current version loads the stored records and does not recompute them.
  ds.x_stats[1].min = -inf;
  ds.x_stats[1].max = inf;
  ds.x_stats[1].mean = inf;
  ds.x_stats[1].sd = std::numeric_limits<double>::quiet_NaN();
  math::Data_set xml_back;
  plx_test::read_archive<xml_iarchive>(plx_test::write_archive<xml_oarchive>("data_set", ds), "data_set", xml_back);
  math::Data_set text_back;
  plx_test::read_archive<text_iarchive>(plx_test::write_archive<text_oarchive>("data_set", ds), "data_set",
                                        text_back);
  for (const math::Data_set* back : {&xml_back, &text_back}) {
    expect_same_data_set(ds, *back);
    EXPECT_EQ(back->x_stats[1].min, -inf);
    EXPECT_EQ(back->x_stats[1].max, inf);
  }
}

TEST(Data_set_archive, a_newer_class_version_is_read_with_the_known_layout) {
  const std::string written = plx_test::write_archive<xml_oarchive>("data_set", sample());
  std::string newer = written;
  // The first match is the version of the outermost object; the library version in the header does
  // not have this form. Old and new text are both 11 characters long. Without a match find() gives
  // npos and replace() throws, which fails the test.
  newer.replace(newer.find("version=\"3\""), 11, "version=\"4\"");
  math::Data_set back;
  plx_test::read_archive<xml_iarchive>(newer, "data_set", back);
  expect_same_data_set(sample(), back);
}

TEST(Data_set_archive, a_negative_count_is_rejected_with_an_archive_error) {
  std::string xml = plx_test::write_archive<xml_oarchive>("data_set", sample());
  // The tag behind the count picks a vector with a binary block and passes over lists of series or
  // records. Of the match just the 16 characters of the count element are replaced, so the tag
  // stays.
  xml.replace(xml.find("<count>2</count>\n\t\t\t\t<binary>"), 16, "<count>-1</count>");
  math::Data_set back;
  // Catches by hand because the message is checked as well, which EXPECT_THROW cannot do.
  try {
    plx_test::read_archive<xml_iarchive>(xml, "data_set", back);
    FAIL() << "a negative count loaded";
  } catch (const boost::archive::archive_exception& e) {
    EXPECT_NE(std::string(e.what()).find("negative element count"), std::string::npos) << e.what();
  }
  Column v;
  EXPECT_THROW(plx_test::read_archive<text_iarchive>("22 serialization::archive 18 0 0 -5", "v", v),
               hv::archive_error);
}

// Each archive claims 2^31 - 1 elements of one collection and holds two.
TEST(Data_set_archive, a_huge_count_with_a_short_body_ends_in_an_archive_error) {
  const std::string huge = std::to_string(std::numeric_limits<std::int32_t>::max());
  const std::string xml = plx_test::write_archive<xml_oarchive>("data_set", sample());
  // Works on a fresh copy of the XML, so each text has one false count. The argument is what must
  // follow the count and thereby chooses the collection to change.
  auto with_count = [&](const std::string& count_then) {
    std::string text = xml;
    const std::size_t at = text.find("<count>2</count>" + count_then);
    EXPECT_NE(at, std::string::npos) << count_then;
    return text.replace(at, 16, "<count>" + huge + "</count>");
  };
  const std::string header = "22 serialization::archive 18 0 0 ";
  // The number of tabs is part of the search text: two and five tabs before item_version pick
  // lists at different depths, and the binary tag picks a column.
  for (const std::string& text :
       {with_count("\n\t\t<item_version>"), with_count("\n\t\t\t\t\t<item_version>"),
        with_count("\n\t\t\t\t<binary>")}) {
    math::Data_set back;
    EXPECT_THROW(plx_test::read_archive<xml_iarchive>(text, "data_set", back),
                 boost::archive::archive_exception);
  }
  // The first text has flag 1 and 24 base64 characters, two of them padding, which makes 16 bytes
  // or two doubles. The second has flag 0 and two decimal elements.
  for (const std::string& text : {header + huge + " 1\nAAAAAAAA8D8jAQAAAAD4fw==\n", header + huge + " 0 1.5 -2"}) {
    Column v;
    EXPECT_THROW(plx_test::read_archive<text_iarchive>(text, "v", v), boost::archive::archive_exception) << text;
  }
  math::Data_set::Split_mask_series masks;
  EXPECT_THROW(plx_test::read_archive<text_iarchive>(header + huge + " 1 0 0", "masks", masks),
               boost::archive::archive_exception);
}

TEST(Data_set_archive, split_masks_round_trip_with_their_names) {
  math::Data_set::Split_mask_series m;
  m.in_training = {true, false, true};
  m.in_validation = {false, true, false};
  // The second entry is empty, so lists without elements make the round trip too.
  const std::vector<math::Data_set::Split_mask_series> masks = {m, {}};
  const std::string xml = plx_test::write_archive<xml_oarchive>("masks", masks);
  EXPECT_NE(xml.find("<in_training>\n\t\t\t<count>3</count>\n\t\t\t<item>1</item>"), std::string::npos) << xml;
  // Boost archives are read in the order in which they were written, so this order is part of the
  // format.
  EXPECT_LT(xml.find("<in_training>"), xml.find("<in_validation>"));
  std::vector<math::Data_set::Split_mask_series> back;
  plx_test::read_archive<xml_iarchive>(xml, "masks", back);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].in_training, m.in_training);
  EXPECT_EQ(back[0].in_validation, m.in_validation);
  EXPECT_TRUE(back[1].in_training.empty());
  const std::string text = plx_test::write_archive<text_oarchive>("masks", masks);
  std::vector<math::Data_set::Split_mask_series> back_text;
  plx_test::read_archive<text_iarchive>(text, "masks", back_text);
  // The text form stores no names. If reader and writer disagreed on the order of the two lists,
  // their contents would change places unnoticed but for this check.
  EXPECT_EQ(back_text[0].in_validation, m.in_validation);
}

// The decimal point of the global locale must not reach the archives.
struct Comma_point : std::numpunct<char> {
  // With this facet 1.5 prints as 1,5 and the grouping below turns 1234567 into 1.234.567, so
  // whole numbers would change as well as fractions.
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};

TEST(Data_set_archive, a_comma_locale_leaves_the_archives_unchanged) {
  const math::Data_set ds = sample();
  // The reference texts are written before the locale changes, as the comparison needs them from
  // an ordinary locale.
  const std::string xml = plx_test::write_archive<xml_oarchive>("data_set", ds);
  const std::string text = plx_test::write_archive<text_oarchive>("data_set", ds);
  // The locale takes ownership of the facet and deletes it. Streams created from here on start
  // with the comma locale until write_archive imbues its own.
  const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new Comma_point));
  const std::string comma_xml = plx_test::write_archive<xml_oarchive>("data_set", ds);
  const std::string comma_text = plx_test::write_archive<text_oarchive>("data_set", ds);
  // Comes before the comparisons, so that later tests and the printing of a failure use the former
  // locale again.
  std::locale::global(previous);
  EXPECT_EQ(xml, comma_xml);
  EXPECT_EQ(text, comma_text);
}

}  // namespace data_set_archive_test
