/*
 * Checks the payload block in both directions: four bytes of raw length, then a zlib stream.
 * Intact blocks must give back their text, and damaged ones the empty string.
 */
#include "net/payload.hpp"
#include "net/protocol.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

namespace {

// Pairs a stream with any claimed length, so a test can make the two disagree.
std::string block_with(std::uint32_t raw_length, const std::string& stream) {
  std::string block(4, '\0');
  net::put_u32(block.data(), raw_length);
  return block + stream;
}

TEST(Payload, BlockHoldsTheRawLengthAndOneZlibStream) {
  const std::string text = "22 serialization::archive 18 0 0 1 17 Settings received";
  const std::string block = net::compress_payload(text);
  // Bytes 4 and 5 are read below, so a shorter block must end the test here.
  ASSERT_GT(block.size(), 6u);
  EXPECT_EQ(net::get_u32(block.data()), text.size());
  EXPECT_EQ(static_cast<unsigned char>(block[4]), 0x78);
  EXPECT_EQ(static_cast<unsigned char>(block[5]), 0x9C);
  EXPECT_EQ(net::decompress_payload(block), text);
}

TEST(Payload, RoundTripsTextsOfEverySize) {
  // The fixed seed gives the same bytes on each run.
  std::mt19937 generator(7);
  // Size 0 is left out: an empty result is also how a damaged block is reported.
  for (const std::size_t size : {std::size_t{1}, std::size_t{100}, std::size_t{70000}, std::size_t{3} << 20}) {
    std::string text(size, '\0');
    // Random bytes do not compress: the bound must hold for them too.
    for (char& c : text) c = static_cast<char>(generator());
    const std::string block = net::compress_payload(text);
    EXPECT_LE(block.size(), net::payload_bound(size));
    EXPECT_EQ(net::decompress_payload(block), text) << size;
  }
}

TEST(Payload, DamagedBlocksGiveTheEmptyText) {
  const std::string good = net::compress_payload("some archive text, long enough to compress a little");
  std::string corrupt = good;
  corrupt[good.size() / 2] ^= 0x55;
  // The last byte belongs to the checksum that closes a zlib stream.
  corrupt[good.size() - 1] ^= 0x55;
  const std::string big = net::compress_payload(std::string(5000, 'a'));
  // The stream of 5000 bytes claims 4999, one too few. Deflate expands at most about 1032 to 1, so
  // 10 bytes cannot yield the claimed 10330.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty block", ""},
      {"1 byte", std::string(1, '\x01')},
      {"3 bytes", std::string(3, '\x01')},
      {"raw length only", good.substr(0, 4)},
      {"raw length 0", block_with(0, good.substr(4))},
      {"corrupt stream", corrupt},
      {"inflates beyond its raw length", block_with(4999, big.substr(4))},
      {"raw length above the cap", block_with(net::max_raw_length + 1, std::string(2 << 20, 'x'))},
      {"raw length beyond any deflate ratio", block_with(1033 * 10, std::string(10, 'x'))},
  };
  for (const auto& [what, block] : cases) EXPECT_EQ(net::decompress_payload(block), "") << what;
}

}  // namespace
