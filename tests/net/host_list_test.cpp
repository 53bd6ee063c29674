#include "net/host_list.hpp"

#include <gtest/gtest.h>

namespace {

using net::Host_list;

struct Host_case {
  std::string text;
  Host_list expected;
};

TEST(HostList, ReadsEntriesPortsAndComments) {
  const std::vector<Host_case> cases = {
      {"", {}},
      {" \r\n,;\t", {}},
      {"alpha\nbeta:8443\ngamma", {{"alpha", 443}, {"beta", 8443}, {"gamma", 443}}},
      {"alpha,beta:8443;gamma delta\tepsilon\r\nzeta",
       {{"alpha", 443}, {"beta", 8443}, {"gamma", 443}, {"delta", 443}, {"epsilon", 443}, {"zeta", 443}}},
      {"host: 8443", {{"host", 443}, {"8443", 443}}},
      {"host:", {{"host", 443}}},
      {"host:80a", {{"host", 443}}},
      {"host:1:2", {{"host", 443}}},
      {"host:+22", {{"host", 22}}},
      {"host:-5", {{"host", -5}}},
      {"host:--5", {{"host", 443}}},
      {"host:2147483647", {{"host", 2147483647}}},
      {"host:-2147483648", {{"host", -2147483647 - 1}}},
      {"host:2147483648", {{"host", 443}}},
      {"host:99999999999999999999", {{"host", 443}}},
      {"#a b", {{"b", 443}}},
      {"// remark\n%x\nreal", {{"remark", 443}, {"real", 443}}},
      {"server1 # spare", {{"server1", 443}, {"spare", 443}}},
      {"a#b", {{"a#b", 443}}},
      {"::1", {}},
      {"fe80::1", {{"fe80", 443}}},
      {"10.0.0.1:9000\n10.0.0.1:9000", {{"10.0.0.1", 9000}, {"10.0.0.1", 9000}}},
  };
  for (const Host_case& c : cases) EXPECT_EQ(net::parse_host_list(c.text, 443), c.expected) << "text: " << c.text;
}

TEST(HostList, UsesTheCallersDefaultPort) {
  EXPECT_EQ(net::parse_host_list("a\nb:1", 22109), (Host_list{{"a", 22109}, {"b", 1}}));
}

}  // namespace
