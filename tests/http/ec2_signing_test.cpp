// Signing and request building of the EC2 query client, checked against published and
// hand-worked answers; no network.
#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>

#include <chrono>
#include <string>
#include <vector>

#include "http/ec2_client.hpp"
#include "utility/text.hpp"

namespace {

using hv::Ec2_client;

// 2014-06-15 08:05:09 UTC.
std::chrono::system_clock::time_point fixed_time() {
  return std::chrono::system_clock::from_time_t(1402819509);
}

class Fixed_clock : public ::testing::Test {
protected:
  Fixed_clock() { Ec2_client::set_clock(fixed_time); }
  ~Fixed_clock() override { Ec2_client::set_clock({}); }
};

TEST(Ec2Signing, PublishedSignatureVersion2Example) {
  const std::vector<std::string> list{"Action=DescribeJobFlows",
                                      "Version=2009-03-31",
                                      "AWSAccessKeyId=AKIAIOSFODNN7EXAMPLE",
                                      "SignatureVersion=2",
                                      "SignatureMethod=HmacSHA256",
                                      "Timestamp=2011-10-03T15%3A19%3A30"};
  EXPECT_EQ(Ec2_client::sign("elasticmapreduce.amazonaws.com",
                             "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", list),
            "i91nKc4PWAt0JJIdXwz9HxZCJDdiy6cf/Mj6vPxyYIs=");
}

TEST(Ec2Signing, HmacSha256MatchesRfc4231Case2) {
  const std::string digest = Ec2_client::hmac_sha256("Jefe", "what do ya want for nothing?");
  EXPECT_EQ(hv::to_hex(digest), "5BDCC146BF60754E6A042426089575C75A003F089D2739839DEC58B964EC3843");
}

TEST(Ec2Signing, JoinPutsTheSeparatorBetweenParts) {
  EXPECT_EQ(Ec2_client::join({}, "&"), "");
  EXPECT_EQ(Ec2_client::join({"a"}, "&"), "a");
  EXPECT_EQ(Ec2_client::join({"a", "b", "c"}, "&"), "a&b&c");
}

TEST(Ec2Signing, TimestampIsUtcWithWholeSecondsAndZ) {
  EXPECT_EQ(Ec2_client::timestamp(fixed_time() + std::chrono::milliseconds(999)),
            "2014-06-15T08:05:09Z");
}

// The target verify_keys sends for these keys at the fixed time, worked by hand: the string to
// sign is "GET\n127.0.0.1\n/\n" and the sorted parameters.
TEST_F(Fixed_clock, SignedQueryOfTheKeyCheckIsTheHandWorkedTarget) {
  std::vector<std::string> parameters{"Action=DescribeInstances"};
  const std::string target = Ec2_client::build_signed_query(
      "127.0.0.1", "AKIDEXAMPLE", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY", parameters);
  EXPECT_EQ(target,
            "/?Action=DescribeInstances&Version=2014-06-15&AWSAccessKeyId=AKIDEXAMPLE"
            "&Timestamp=2014-06-15T08%3A05%3A09Z&SignatureMethod=HmacSHA256&SignatureVersion=2"
            "&Signature=ie0B29Vwiy9ZEIXD%2FWj4tv2UTgepdBGow%2B1Jfu0ulE0%3D");
  ASSERT_EQ(parameters.size(), 7u);
  EXPECT_EQ(parameters.back(), "Signature=ie0B29Vwiy9ZEIXD%2FWj4tv2UTgepdBGow%2B1Jfu0ulE0%3D");
}

TEST(Ec2Signing, StringToSignIsSortedByNameOnly) {
  // Sorting whole texts would put "A.1=z" after "A=..."-style neighbours differently: "A.1" <
  // "A" is false by name, but "A.1=z" < "A=b" is true as whole text ('.' < '=').
  const std::vector<std::string> given{"A=b", "A.1=z"};
  const std::string by_name = hv::base64_encode(
      Ec2_client::hmac_sha256("k", "GET\nh\n/\nA=b&A.1=z").data(), 32);
  EXPECT_EQ(Ec2_client::sign("h", "k", given), by_name);
  EXPECT_EQ(Ec2_client::sign("h", "k", {"A.1=z", "A=b"}), by_name);
}

TEST_F(Fixed_clock, SignedUrlEncodesMapEntriesInKeyOrder) {
  const std::string url =
      Ec2_client::build_signed_url("ec2.example", "AK", "S", {{"b", "x y"}, {"a", "1&2"}});
  EXPECT_EQ(url.rfind("https://ec2.example/?a=1%262&b=x%20y&Version=2014-06-15&AWSAccessKeyId=AK"
                      "&Timestamp=2014-06-15T08%3A05%3A09Z&SignatureMethod=HmacSHA256"
                      "&SignatureVersion=2&Signature=",
                      0),
            0u)
      << url;
}

TEST(Ec2Signing, CountsPendingAndRunningOnly) {
  std::vector<boost::property_tree::ptree> instances(5);
  instances[0].put("instanceState.code", "16");
  instances[1].put("instanceState.code", "0");
  instances[2].put("instanceState.code", "272");
  instances[3].put("instanceState.code", "abc");
  instances[4].put("instanceState.code", "16x");
  int pending = 7;
  int running = 7;
  Ec2_client::count_instance_states(instances, pending, running);
  EXPECT_EQ(pending, 1);
  EXPECT_EQ(running, 1);
}

}  // namespace
