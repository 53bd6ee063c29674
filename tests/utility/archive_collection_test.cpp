/*
 * Checks that vectors stored through hv::archived_vector give the same XML and text as Boost's own
 * vector serialization. Two structs inherit the same sample data and differ in how they serialize
 * it, so a difference in the output comes from the wrapper. The library's XML is then loaded
 * through the wrapped form, and a text archive with a forged item count has to end in an archive
 * exception.
 */
#include "utility/archive_collection.hpp"

#include "support/archive_text.hpp"

#include <boost/serialization/string.hpp>
#include <boost/serialization/vector.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Point {
  int x = 0;
  template <class Archive>
  void serialize(Archive& ar, unsigned int) {
    ar& boost::serialization::make_nvp("x", x);
  }
  bool operator==(const Point&) const = default;
};

enum Colour : int { red = 0, blue = 7 };

// The sample covers ints, strings with a blank and with XML markup, enum values, doubles and a
// class with its own serialize.
struct Record {
  std::vector<int> ints{1, -2};
  std::vector<std::string> names{"a b", "<c>"};
  std::vector<Colour> colours{blue, red};
  std::vector<double> doubles{0.5};
  std::vector<Point> points{{3}, {4}};
};

// The library's own form, for comparison.
struct Library_form : Record {
  template <class Archive>
  void serialize(Archive& ar, unsigned int) {
    ar& boost::serialization::make_nvp("ints", ints);
    ar& boost::serialization::make_nvp("names", names);
    ar& boost::serialization::make_nvp("colours", colours);
    ar& boost::serialization::make_nvp("doubles", doubles);
    ar& boost::serialization::make_nvp("points", points);
  }
};

struct Bounded_form : Record {
  template <class Archive>
  void serialize(Archive& ar, unsigned int) {
    // make_nvp takes a non-const reference, so the wrappers need names; a temporary would not
    // bind.
    auto i = hv::archived_vector(ints);
    auto n = hv::archived_vector(names);
    auto c = hv::archived_vector(colours);
    auto d = hv::archived_vector(doubles);
    auto p = hv::archived_vector(points);
    ar& boost::serialization::make_nvp("ints", i);
    ar& boost::serialization::make_nvp("names", n);
    ar& boost::serialization::make_nvp("colours", c);
    ar& boost::serialization::make_nvp("doubles", d);
    ar& boost::serialization::make_nvp("points", p);
  }
};

TEST(Archived_vector, writes_exactly_the_library_collection_form_and_reads_it_back) {
  const std::string library_xml = plx_test::to_xml(Library_form(), "record");
  EXPECT_EQ(plx_test::to_xml(Bounded_form(), "record"), library_xml);
  EXPECT_EQ(plx_test::to_text(Bounded_form()), plx_test::to_text(Library_form()));

  Bounded_form back;
  // Loading must replace what is there, not add to it: names starts with a stale item, and colours
  // still holds its two defaults, so appending would leave four.
  back.ints.clear();
  back.names = {"old"};
  back.points.clear();
  plx_test::from_xml(library_xml, "record", back);
  EXPECT_EQ(back.ints, Record().ints);
  EXPECT_EQ(back.names, Record().names);
  EXPECT_EQ(back.colours, Record().colours);
  EXPECT_EQ(back.doubles, Record().doubles);
  EXPECT_EQ(back.points, Record().points);
}

TEST(Archived_vector, a_huge_count_ends_in_an_input_error_not_an_allocation) {
  std::string text = plx_test::to_text(Bounded_form());
  // " 2 0 1 -2 " is the ints' count, item version and items; make the count absurd.
  const std::string ints = " 2 0 1 -2 ";
  const std::size_t at = text.find(ints);
  ASSERT_NE(at, std::string::npos) << text;
  text.replace(at, ints.size(), " 999999999999 0 1 -2 ");
  Bounded_form back;
  // Reading past the two stored ints soon meets the text of names, which is no int, so the load
  // ends there.
  EXPECT_THROW(plx_test::from_text(text, back), boost::archive::archive_exception);
}

}  // namespace
