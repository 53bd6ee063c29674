/*
 * Checks the binary stream form of a data set: a 24-byte header of magic, version and compression
 * flag, then a plain or gzip-packed body. The helpers u64, header, body and gzip put such streams
 * together by hand, and read and error_of pass them to read_binary. The tests start from what
 * write_binary produces and go on to older versions, cut streams, damaged bytes and oversized
 * counts. They fix both the error and what the data set holds after it.
 */
#include "math/data/binary_stream.hpp"
#include "math/data/data_set.hpp"

#include "math/data/data_test_support.hpp"

#include <boost/iostreams/filter/gzip.hpp>
#include <boost/iostreams/filtering_stream.hpp>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>

namespace data_set_binary_test {

constexpr double inf = std::numeric_limits<double>::infinity();
const double payload_nan = std::bit_cast<double>(std::uint64_t(0x7FF8000000000123));

// The hash is the random one that update_stats() sets, so two calls differ in it. A test that
// checks the hash has to keep one sample and compare with that.
math::Data_set sample() {
  math::Data_set ds;
  ds.series.push_back(plx_test::series({2, 0.5}, {{1, payload_nan}, {3, inf}}));
  ds.series.push_back(plx_test::series({}, {{-inf, 7, 8}, {4, 0, 1}}));
  ds.update_stats();
  return ds;
}

std::string u64(std::uint64_t v) {
  std::ostringstream os;
  math::binary_io::write_u64(os, v);
  return os.str();
}

// Three parts of 8 bytes each, so the body starts at offset 24. Any flag other than 0 that is used
// here stands for a gzip body.
std::string header(std::uint64_t version, std::uint64_t compressed) {
  return "NAROVLAH" + u64(version) + u64(compressed);
}

std::string body(const math::Data_set& ds) {
  std::ostringstream os;
  ds.write_binary_body(os);
  return os.str();
}

std::string gzip(const std::string& text) {
  std::ostringstream os;
  {
    // The inner block is needed: destroying the stream finishes the compressed data and writes the
    // gzip trailer, which has to be in os before os.str() is taken.
    boost::iostreams::filtering_ostream gz;
    gz.push(boost::iostreams::gzip_compressor());
    gz.push(os);
    gz << text;
  }
  return os.str();
}

void read(math::Data_set& ds, const std::string& bytes) {
  std::istringstream is(bytes);
  ds.read_binary(is);
}

// Turns the outcome into a text, so that a read that wrongly succeeds shows up as "no error".
// Exceptions of other types pass through and fail the test.
std::string error_of(const std::string& bytes) {
  math::Data_set ds;
  try {
    read(ds, bytes);
  } catch (const math::BinaryDeserializationException& e) {
    return e.what();
  }
  return "no error";
}

// Leaves out the hash, because whether it is stored, kept or renewed differs between the tests.
void expect_same_content(const math::Data_set& a, const math::Data_set& b) {
  plx_test::expect_same_series(a.series, b.series);
  EXPECT_EQ(a.x_stats, b.x_stats);  // byte for byte, NaN statistics included
}

TEST(Binary_stream, starts_with_magic_version_flag_and_a_gzip_body_and_reads_back_exactly) {
  const math::Data_set ds = sample();
  std::ostringstream os;
  ds.write_binary(os);
  const std::string bytes = os.str();
  // 24 header bytes and the two gzip signature bytes; the assertion protects the indexing below.
  ASSERT_GT(bytes.size(), 26u);
  EXPECT_EQ(bytes.substr(0, 24), header(5, 1));
  // The cast matters where char is signed: 0x8B would be negative there and unequal to the
  // constant.
  EXPECT_EQ(static_cast<unsigned char>(bytes[24]), 0x1F);
  EXPECT_EQ(static_cast<unsigned char>(bytes[25]), 0x8B);
  // Deflate, no file name or comment, time 0: a data set always gives the same bytes.
  EXPECT_EQ(bytes.substr(24, 8), std::string("\x1F\x8B\x08\0\0\0\0\0", 8));

  math::Data_set back;
  back.series.resize(4);  // surplus series go
  back.x_stats.resize(9);
  read(back, bytes);
  expect_same_content(ds, back);
  EXPECT_EQ(back.hash, ds.hash);
}

TEST(Binary_stream, the_body_lays_out_counts_values_statistics_and_hash) {
  math::Data_set ds;
  ds.series.push_back(plx_test::series({}, {{1.5}}));
  ds.x_stats.resize(1);
  ds.hash = "h";
  // One series, no weights, one column, one row, then the bits of 1.5.
  std::string expected = u64(1) + u64(0) + u64(1) + u64(1) + u64(std::bit_cast<std::uint64_t>(1.5));
  std::ostringstream stats;
  ds.x_stats[0].write_binary(stats);
  // One statistics record, then the hash with no length before it: it runs to the end of the
  // stream.
  expected += u64(1) + stats.str() + "h";
  EXPECT_EQ(body(ds), expected);
  // Ten doubles of 8 bytes and a 4-byte datatype.
  EXPECT_EQ(stats.str().size(), 84u);
  // nans comes before distinct, then the 4-byte datatype, then zeros.
  EXPECT_EQ(stats.str().substr(4 * 8, 8), u64(std::bit_cast<std::uint64_t>(1.0)));  // sd
  // Nine doubles come first, so the datatype is at offset 72 with its lowest byte first, and zeros
  // fills bytes 76 to 83.
  EXPECT_EQ(stats.str().substr(9 * 8, 4), std::string("\x02\0\0\0", 4));

  math::Data_set empty;
  empty.x_stats.resize(2);
  empty.hash.clear();
  EXPECT_EQ(body(empty).size(), 8u + 8u + 2 * 84u);  // S = 0, K = 2, no hash characters
}

TEST(Binary_stream, header_errors_leave_the_data_set_unchanged) {
  // A complete body follows most of the headers, so the header alone can be the reason for the
  // failure. In the third case the low 32 bits of the version are 7, which must be refused even
  // though higher bits are set.
  const std::string rest = body(sample());
  struct Case {
    std::string bytes;
    const char* error;
  } cases[] = {
      {header(0, 0) + rest, "binary format version numbers do not match"},
      {header(6, 0) + rest, "binary format version numbers do not match"},
      {header(0x100000000ull + 7, 0) + rest, "binary format version numbers do not match"},
      {"NAROVLAX" + u64(5) + u64(0) + rest, "magic headers do not match"},
      {"NARO", "unexpected end of stream"},
      {header(5, 0).substr(0, 12), "unexpected end of stream"},
      {header(5, 0).substr(0, 20), "unexpected end of stream"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // Starts from a filled data set, because a reader that cleared its target too early would go
    // unnoticed on an empty one.
    math::Data_set ds = sample();
    const math::Data_set before = ds;
    try {
      read(ds, c.bytes);
      ADD_FAILURE() << "no error";
    } catch (const math::BinaryDeserializationException& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
    expect_same_content(before, ds);
    EXPECT_EQ(ds.hash, before.hash);
  }
}

TEST(Binary_stream, the_flag_chooses_the_body_form_and_high_version_bits_are_ignored) {
  const math::Data_set ds = sample();
  const std::string plain = body(ds);
  // Flag 2 means gzip just as 1 does. The low 32 bits of 0xABCD00000005 are 5, so that stream
  // counts as version 5.
  for (const std::string& bytes : {header(5, 0) + plain, header(5, 2) + gzip(plain),
                                   header(0xABCD00000005ull, 0) + plain}) {
    math::Data_set back;
    read(back, bytes);
    expect_same_content(ds, back);
    EXPECT_EQ(back.hash, ds.hash);
  }
}

TEST(Binary_stream, older_versions_have_no_statistics_which_are_recomputed) {
  const math::Data_set ds = sample();
  // The old body is the number of series and their records. No statistics count follows, so the
  // hash comes directly after the last series.
  std::string old_body = u64(ds.series.size());
  for (const math::Data_series& s : ds.series) {
    std::ostringstream os;
    s.write_binary(os);
    old_body += os.str();
  }
  for (std::uint64_t version : {1u, 4u}) {
    math::Data_set back;
    read(back, header(version, 0) + old_body + ds.hash);
    expect_same_content(ds, back);
    EXPECT_EQ(back.hash, ds.hash);  // the stored hash wins over the renewed one
    math::Data_set no_hash;
    // Without a stored hash this text does not survive either: recomputing the statistics replaces
    // it.
    no_hash.hash = "kept";
    read(no_hash, header(version, 0) + old_body);
    EXPECT_EQ(no_hash.hash.size(), 36u);  // renewed by the statistics update
    EXPECT_EQ(no_hash.x_stats, ds.x_stats);
  }
}

TEST(Binary_stream, an_empty_hash_keeps_the_readers_hash) {
  math::Data_set ds = sample();
  // Version 5 brings its statistics along, so nothing is recomputed on reading and no new hash
  // arises. The reader's own one stays.
  ds.hash.clear();
  std::ostringstream os;
  ds.write_binary(os);
  math::Data_set back;
  back.hash = "previous";
  read(back, os.str());
  EXPECT_EQ(back.hash, "previous");
  expect_same_content(ds, back);
}

TEST(Binary_stream, every_cut_before_the_hash_is_an_unexpected_end) {
  const math::Data_set ds = sample();
  const std::string plain = body(ds);
  // The loop ends here because the hash has no length. A cut inside it gives a shorter hash and
  // not an error.
  const std::size_t hash_at = plain.size() - ds.hash.size();
  for (std::size_t cut = 0; cut < hash_at; ++cut) {
    ASSERT_EQ(error_of(header(5, 0) + plain.substr(0, cut)), "unexpected end of stream") << cut;
  }
  // Cut inside the values of a column: what arrived is kept.
  math::Data_set partial;
  // Series count, weight count, two weights, column count, row count, two values, row count and
  // one value: 80 bytes. The cut falls between the 3 and the infinity of the second column.
  const std::size_t in_second_column = 8 + 8 + 2 * 8 + 8 + 8 + 2 * 8 + 8 + 8;
  EXPECT_THROW(read(partial, header(5, 0) + plain.substr(0, in_second_column)),
               math::BinaryDeserializationException);
  ASSERT_EQ(partial.series.size(), 1u);  // series are added as their records arrive
  ASSERT_EQ(partial.series[0].x.size(), 2u);
  EXPECT_EQ(partial.series[0].x[1].size(), 1);
  EXPECT_EQ(partial.series[0].x[1][0], 3.0);

  // A cut gzip body fails too, with the reader's error or the compression library's.
  std::ostringstream os;
  ds.write_binary(os);
  const std::string packed = os.str();
  // The cuts leave no gzip byte at all, part of the 10-byte gzip header, about half the stream,
  // and all but the 8-byte trailer and one byte before it.
  for (std::size_t cut : {std::size_t(24), std::size_t(30), packed.size() / 2, packed.size() - 9}) {
    math::Data_set back;
    EXPECT_ANY_THROW(read(back, packed.substr(0, cut))) << cut;
  }
  // A damaged gzip body is the compression library's error, not a short stream.
  for (std::size_t at : {std::size_t(24), std::size_t(40), packed.size() - 6}) {
    std::string damaged = packed;
    // XOR with a nonzero value is sure to change the byte. The places are the gzip signature, the
    // compressed data and the checksum in the trailer.
    damaged[at] = static_cast<char>(damaged[at] ^ 0x5A);
    math::Data_set back;
    EXPECT_THROW(read(back, damaged), boost::iostreams::gzip_error) << at;
  }
}

TEST(Binary_stream, damaged_counts_fail_without_allocating_for_them) {
  // 2^31 is the first count out of range. One less is accepted as a count and then fails because
  // the values are not there.
  const std::uint64_t int32_limit = std::uint64_t(1) << 31;
  struct Case {
    std::string body;
    const char* error;
  } cases[] = {
      {u64(1) + u64(std::uint64_t(1) << 40), "binary stream count out of range"},  // W
      {u64(1) + u64(int32_limit), "binary stream count out of range"},             // W
      {u64(int32_limit + 1), "binary stream count out of range"},                  // S
      {u64(1) + u64(0) + u64(int32_limit), "binary stream count out of range"},    // C
      {u64(1) + u64(0) + u64(1) + u64(int32_limit), "binary stream count out of range"},  // R
      {u64(0) + u64(int32_limit), "binary stream count out of range"},             // K
      {u64(1) + u64(int32_limit - 1) + u64(0), "unexpected end of stream"},        // W, short body
      {u64(int32_limit - 1), "unexpected end of stream"},                          // S, short body
      {u64(1) + u64(0) + u64(int32_limit - 1), "unexpected end of stream"},        // C, short body
      {u64(0) + u64(int32_limit - 1), "unexpected end of stream"},                 // K, short body
  };
  for (const Case& c : cases) {
    math::Data_set ds;
    try {
      read(ds, header(5, 0) + c.body);
      ADD_FAILURE() << "no error";
    } catch (const math::BinaryDeserializationException& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
    EXPECT_LE(ds.series.size(), 1u);
    for (const math::Data_series& s : ds.series) {
      // The weights may grow by one chunk before the missing bytes are noticed, whatever the count
      // claims. The bounds of 1 around this allow for the one record that was being read.
      EXPECT_LE(s.w.capacity(), math::binary_io::read_chunk);
      EXPECT_LE(s.x.size(), 1u);
    }
    EXPECT_LE(ds.x_stats.size(), 1u);
  }
}

}  // namespace data_set_binary_test
