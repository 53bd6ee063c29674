/*
 * Checks that doubles, including NaN and the infinities, pass through text and XML archives
 * unchanged, also while the process runs under a locale with a decimal comma. round_trip() saves
 * one Numbers and loads the result into another, returning the written text so that the tests can
 * check its exact form as well as the values read back.
 */
#include "utility/archive_stream.hpp"

#include "support/archive_text.hpp"

#include "utility/archive_io.hpp"

#include <boost/serialization/nvp.hpp>
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>

namespace {

using plx_test::Comma_locale;

struct Numbers {
  // minus_inf is computed from inf and so must be declared after it, since members are initialized
  // in that order.
  double a = 0.5, nan = std::numeric_limits<double>::quiet_NaN(),
         inf = std::numeric_limits<double>::infinity(), minus_inf = -inf;
  int big = 1234567;
};

template <class Archive>
void serialize_numbers(Archive& ar, Numbers& n) {
  ar& boost::serialization::make_nvp("a", n.a);
  ar& boost::serialization::make_nvp("nan", n.nan);
  ar& boost::serialization::make_nvp("inf", n.inf);
  ar& boost::serialization::make_nvp("minus_inf", n.minus_inf);
  ar& boost::serialization::make_nvp("big", n.big);
}

template <class Oarchive, class Iarchive>
std::string round_trip(Numbers& out, Numbers& in) {
  std::ostringstream os;
  hv::imbue_archive_locale(os);
  {
    // The inner scope destroys the output archive before the text is taken; the XML form writes
    // its closing tag in the destructor.
    Oarchive oa(os, hv::archive_flags);
    serialize_numbers(oa, out);
  }
  const std::string written = os.str();
  hv::archive_detail::guarded([&] {
    hv::Archive_source source(written);
    Iarchive ia(source);
    serialize_numbers(ia, in);
  });
  return written;
}

TEST(Archive_stream, non_finite_numbers_survive_and_text_ignores_the_process_locale) {
  Numbers out;
  Numbers plain_in, comma_in;
  const std::string plain = round_trip<boost::archive::text_oarchive, hv::Text_iarchive>(out, plain_in);
  std::string comma;
  {
    Comma_locale guard;
    // GTEST_SKIP returns from the test, so without the locale the comparison below is not made.
    if (!guard.active()) GTEST_SKIP() << "de_DE.UTF-8 is not installed (scripts/install-deps)";
    comma = round_trip<boost::archive::text_oarchive, hv::Text_iarchive>(out, comma_in);
  }
  EXPECT_EQ(plain, comma);
  // Seventeen digits after the point are enough to restore a double exactly.
  EXPECT_NE(plain.find("5.00000000000000000e-01 nan inf -inf 1234567"), std::string::npos) << plain;
  for (const Numbers* in : {&plain_in, &comma_in}) {
    EXPECT_EQ(in->a, 0.5);
    EXPECT_TRUE(std::isnan(in->nan));
    EXPECT_EQ(in->inf, out.inf);
    EXPECT_EQ(in->minus_inf, out.minus_inf);
    EXPECT_EQ(in->big, 1234567);
  }
}

TEST(Archive_stream, xml_archive_writes_and_reads_non_finite_numbers) {
  Numbers out;
  // Turning the sign of the NaN makes the written text "-nan", which the reader must accept too.
  // NaN equals nothing, itself included, hence the isnan check below.
  out.nan = -out.nan;
  Numbers in;
  Comma_locale guard;
  const std::string xml = round_trip<boost::archive::xml_oarchive, hv::Xml_iarchive>(out, in);
  EXPECT_NE(xml.find("<a>5.00000000000000000e-01</a>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<nan>-nan</nan>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<minus_inf>-inf</minus_inf>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<big>1234567</big>"), std::string::npos) << xml;
  EXPECT_TRUE(std::isnan(in.nan));
  EXPECT_EQ(in.minus_inf, out.minus_inf);
}

}  // namespace
