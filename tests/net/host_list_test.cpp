/*
 * Pins down two readings of the same server list text. parse_host_list is lenient: it yields host
 * and port pairs, falls back to the caller's default port and drops what it cannot use without a
 * word. check_host_list is strict: it returns one problem for each entry that is no address, with
 * the line and the reason. The tests are mostly tables of input text and exact expected result, so
 * a changed separator rule or message wording shows up as a failing row.
 */
#include "net/host_list.hpp"

#include <gtest/gtest.h>

namespace {

using net::Host_list;

struct Host_case {
  std::string text;
  Host_list expected;
};

TEST(HostList, ReadsEntriesPortsAndComments) {
  // A word that begins with '#', '/' or '%' is dropped, but only up to the next separator: "#a b"
  // still yields b. The text after the first colon must be one whole signed 32-bit number,
  // otherwise the default applies: "host:1:2" gives 443, 2147483647 is kept and 2147483648 gives
  // 443. Range is not judged here, so -5 stays -5. Nothing before the colon, as in "::1", yields
  // no entry, and duplicates are kept in order.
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
  // The default passed here is the 443 in the expected lists; the streamed text tells which row
  // failed.
  for (const Host_case& c : cases) EXPECT_EQ(net::parse_host_list(c.text, 443), c.expected) << "text: " << c.text;
}

TEST(HostList, UsesTheCallersDefaultPort) {
  // The default fills in only a missing port: a gets 22109, while b keeps its own 1.
  EXPECT_EQ(net::parse_host_list("a\nb:1", 22109), (Host_list{{"a", 22109}, {"b", 1}}));
}

// Quotes the whole entry, port and inner spaces included, unlike the other host name refusals,
// which quote the host alone.
std::string space_in(const std::string& entry) {
  return "\"" + entry +
         "\" is no host name: it holds a space (a host name is made of letters, digits, '-' and '.'); put each server "
         "on a line of its own";
}

// A server list's entries that are no address, each with its line and why; what parse_host_list
// reads as written passes.
TEST(HostList, NamesEachEntryThatIsNoAddressWithItsLineAndWhy) {
  // Passing does not mean that every word becomes a server: "#a b" and "%x" pass because the
  // parser skips such words. Spaces beside a comma, a tab or a line end are trimmed and do not
  // count as part of a name, and 65535 is the highest port accepted.
  for (const char* good : {"", "alpha\nbeta:8443\r\ngamma", "10.0.0.1:9000,10.0.0.2;h3\th4", "host:", "host:+22",
                           "host:65535", "#a b", "// remark\n%x\nreal", "server1 # spare", "my-server.example.com.",
                           "alpha, beta", "alpha ,beta\tgamma", " alpha \n beta "})
    EXPECT_TRUE(net::check_host_list(good).empty()) << good;

  struct Bad_case {
    std::string text;
    // Counted from 1. The line_text below is the whole line without its outer spaces, while entry
    // is just the refused part: "a:1 b:x" has the entry "b:x".
    int line;
    std::string line_text;
    std::string entry;
    std::string reason;
  };
  // A space after a port or a colon ends the entry, so "a:1 b:x" is two entries, but between plain
  // words it joins them into one bad name. A port of digits alone is refused by range however long
  // it is, and "80a" as not a number. A host of digits and dots is held to the IPv4 form, which is
  // why "8443" alone fails.
  const std::vector<Bad_case> cases = {
      {"127.0.0.1:17592127.0.0.1:17593", 1, "127.0.0.1:17592127.0.0.1:17593", "127.0.0.1:17592127.0.0.1:17593",
       "it holds more than one colon, as two addresses with no separator between them would"},
      {"alpha\n  host:80a  \n", 2, "host:80a", "host:80a", "the port \"80a\" is not a number"},
      {"host:0", 1, "host:0", "host:0", "the port 0 is not a port number from 1 to 65535"},
      {"host:-5", 1, "host:-5", "host:-5", "the port -5 is not a port number from 1 to 65535"},
      {"host:65536", 1, "host:65536", "host:65536", "the port 65536 is not a port number from 1 to 65535"},
      {"host:99999999999999999999", 1, "host:99999999999999999999", "host:99999999999999999999",
       "the port 99999999999999999999 is not a port number from 1 to 65535"},
      {"a:1 b:x", 1, "a:1 b:x", "b:x", "the port \"x\" is not a number"},
      // A space after the colon: the port stands alone, as a host.
      {"host: 8443", 1, "host: 8443", "8443", "\"8443\" is no IPv4 address (four numbers from 0 to 255 between dots)"},
      {"1.2.3:80", 1, "1.2.3:80", "1.2.3:80", "\"1.2.3\" is no IPv4 address (four numbers from 0 to 255 between dots)"},
      {"300.1.1.1", 1, "300.1.1.1", "300.1.1.1",
       "\"300.1.1.1\" is no IPv4 address (four numbers from 0 to 255 between dots)"},
      {"::1", 1, "::1", "::1",
       "it is an IPv6 address, which the list cannot hold: give the server's host name or IPv4 address"},
      {"fe80::1", 1, "fe80::1", "fe80::1",
       "it is an IPv6 address, which the list cannot hold: give the server's host name or IPv4 address"},
      {":443", 1, ":443", ":443", "there is no host before the colon"},
      {"a#b", 1, "a#b", "a#b", "\"a#b\" is no host name: it holds \"#\" (a host name is made of letters, digits, '-' and '.')"},
      {"-bad", 1, "-bad", "-bad", "\"-bad\" is no host name: a part begins or ends with '-'"},
      {"a..b", 1, "a..b", "a..b", "\"a..b\" is no host name: it holds an empty part between dots"},
      // Spaces alone between addresses: one name with a space in it, not two servers.
      {"my server", 1, "my server", "my server", space_in("my server")},
      {"alpha\n  my  big server:8443 ", 2, "my  big server:8443", "my  big server:8443", space_in("my  big server:8443")},
      {"a.example.com, my server;b", 1, "a.example.com, my server;b", "my server", space_in("my server")},
  };
  for (const Bad_case& c : cases) {
    const std::vector<net::Host_list_problem> problems = net::check_host_list(c.text);
    // Must be an ASSERT: with an empty result, problems[0] below would read past the end.
    ASSERT_EQ(problems.size(), 1u) << c.text;
    EXPECT_EQ(problems[0].line, c.line) << c.text;
    EXPECT_EQ(problems[0].line_text, c.line_text) << c.text;
    EXPECT_EQ(problems[0].entry, c.entry) << c.text;
    EXPECT_EQ(problems[0].reason, c.reason) << c.text;
  }
  // Every bad entry, in text order.
  const auto problems = net::check_host_list("x:1:2\ngood\ny:z, ::1\nmy server\nlast one");
  ASSERT_EQ(problems.size(), 5u);
  EXPECT_EQ(problems[0].line, 1);
  EXPECT_EQ(problems[1].entry, "y:z");
  EXPECT_EQ(problems[2].entry, "::1");
  EXPECT_EQ(problems[2].line, 3);
  EXPECT_EQ(problems[3].entry, "my server");
  EXPECT_EQ(problems[4].entry, "last one");
  EXPECT_EQ(problems[4].line, 5);
}

// What a host name may hold is what the refusal says it is made of: letters, digits, '-' and
// '.', with no part empty, longer than 63 characters or beginning or ending with '-'.
TEST(HostList, AHostNameIsLettersDigitsHyphensAndDots) {
  // The longest part allowed; the refused row below adds one more 'a' to make 64.
  const std::string long_part(63, 'a');
  // A single dot at the end is accepted, also before a port, as in "host.example.:8443".
  for (const std::string& good : {std::string("a"), std::string("A-1.b2"), std::string("xn--bcher-kva.example"),
                                  std::string("3com.example"), std::string("host.example.:8443"), long_part + ".org"})
    EXPECT_TRUE(net::check_host_list(good).empty()) << good;

  // Takes the host without its port: the entry "a_b:1" is refused with "a_b" in quotes.
  const auto holds = [](const std::string& host, const std::string& what) {
    return "\"" + host + "\" is no host name: it holds \"" + what + "\" (a host name is made of letters, digits, '-' and '.')";
  };
  struct Bad_case {
    std::string entry;
    std::string reason;
  };
  // A leading dot counts as an empty part, although a trailing one passes.
  const std::vector<Bad_case> cases = {
      {"exa_mple.org", holds("exa_mple.org", "_")},
      {"_service.example", holds("_service.example", "_")},
      {"a_b:1", holds("a_b", "_")},
      {"a*b.example", holds("a*b.example", "*")},
      {"a~b", holds("a~b", "~")},
      {"a+b", holds("a+b", "+")},
      {"example.org-", "\"example.org-\" is no host name: a part begins or ends with '-'"},
      {long_part + "a.org", "\"" + long_part + "a.org\" is no host name: a part between dots is longer than 63 characters"},
      {".example", "\".example\" is no host name: it holds an empty part between dots"},
  };
  for (const Bad_case& c : cases) {
    const std::vector<net::Host_list_problem> problems = net::check_host_list(c.entry);
    ASSERT_EQ(problems.size(), 1u) << c.entry;
    EXPECT_EQ(problems[0].entry, c.entry);
    EXPECT_EQ(problems[0].reason, c.reason);
  }
}

}  // namespace
