// send_request against scripted replies: how a body becomes a tree, and which error lines the
// receiver gets.
#include <boost/property_tree/ptree.hpp>

#include <string>

#include "http/ec2_client.hpp"
#include "http_test_support.hpp"

namespace {

using hv::Ec2_client;
using plx_test::answer;
using plx_test::Scripted_peer;

const std::string xml_head = "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n";

struct Reply_case {
  const char* name;
  std::string reply;
  bool ok;
  std::string lines;  // what the receiver gains after "old\n"
  std::string value;  // "Result.Value" of the tree
};

class Ec2SendRequest : public plx_test::Http_test,
                       public ::testing::WithParamInterface<Reply_case> {};

TEST_P(Ec2SendRequest, ReadsTheReply) {
  const Reply_case& c = GetParam();
  Scripted_peer peer(answer(c.reply));
  boost::property_tree::ptree reply;
  reply.put("stale", "1");
  std::string error = "old\n";
  const bool ok = Ec2_client::send_request("127.0.0.1:" + std::to_string(peer.port()), "/?A=1",
                                           reply, &error, false);
  EXPECT_EQ(ok, c.ok);
  EXPECT_EQ(error.substr(0, 4), "old\n");
  if (c.lines.back() == '*') {
    EXPECT_EQ(error.substr(4, c.lines.size() - 1), c.lines.substr(0, c.lines.size() - 1)) << error;
  } else {
    EXPECT_EQ(error.substr(4), c.lines);
  }
  EXPECT_FALSE(reply.get_child_optional("stale"));
  EXPECT_EQ(reply.get<std::string>("Result.Value", ""), c.value);
  ASSERT_EQ(peer.received().size(), 1u);
  EXPECT_EQ(peer.received()[0].rfind("GET /?A=1 HTTP/1.0\r\nHost: 127.0.0.1:", 0), 0u);
}

const std::string errors_doc =
    "<Response><Errors><Error><Code>C1</Code><Message>first</Message></Error>"
    "<Error><Code>C2</Code></Error></Errors></Response>";

INSTANTIATE_TEST_SUITE_P(
    Replies, Ec2SendRequest,
    ::testing::Values(
        Reply_case{"Plain", xml_head + "<Result><Value>v</Value></Result>", true, "", "v"},
        Reply_case{"StrayBytes", xml_head + "\x01junk <Result><Value> v </Value></Result> tail",
                   true, "", "v"},
        Reply_case{"CommentIsNoItem", xml_head + "<Result><!-- c --><Value>v</Value></Result>",
                   true, "", "v"},
        Reply_case{"NoAngle", xml_head + "nothing here", true, "", ""},
        Reply_case{"Malformed200", xml_head + "<Result><Value>v</Result>", false, "<*", ""},
        Reply_case{"ErrorsInOrder",
                   "HTTP/1.0 400 Bad Request\r\nContent-Type: text/xml\r\n\r\n" + errors_doc,
                   false,
                   "C1: first\nC2: Response returned with status code 400:  Bad Request\r\n",
                   ""},
        Reply_case{"ErrorsWithStatus200", xml_head + errors_doc, false, "C1: first\nC2: \n", ""},
        Reply_case{"Html503",
                   "HTTP/1.0 503 Service Unavailable\r\nContent-Type: text/html\r\n\r\n"
                   "<html><body>busy</body></html>",
                   false, "Response returned with status code 503:  Service Unavailable\r\n",
                   ""}),
    [](const auto& info) { return std::string(info.param.name); });

class Ec2SendRequestTransport : public plx_test::Http_test {};

TEST_F(Ec2SendRequestTransport, RefusedConnectionAppendsTheConnectionMessage) {
  const int port = plx_test::unused_port();
  boost::property_tree::ptree reply;
  std::string error = "old\n";
  EXPECT_FALSE(Ec2_client::send_request("127.0.0.1:" + std::to_string(port), "/?A=1", reply,
                                        &error, false));
  EXPECT_GT(error.size(), 5u);
  EXPECT_EQ(error.back(), '\n');
  EXPECT_EQ(error.rfind("old\n", 0), 0u);
}

}  // namespace
