#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include "http/impl/connection_impl.hpp"
#include "http_test_support.hpp"
#include "support/test_pki.hpp"
#include "utility/log_test_support.hpp"

namespace {

using namespace plx_test;
using namespace std::chrono_literals;
using http::Headers;
using http::Http_client;

std::string url(const Scripted_peer& peer, const std::string& path) {
  return "http://127.0.0.1:" + std::to_string(peer.port()) + path;
}

// The message of the runtime error `call` throws, or "" when it does not throw.
template <class Call>
std::string thrown(Call call) {
  try {
    call();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

// The header block of a request as it went over the wire, without the request line.
std::string header_block(const std::string& request) {
  const std::size_t start = request.find("\r\n") + 2;
  return request.substr(start, request.find("\r\n\r\n") - start + 2);
}

TEST(HeaderLists, FindAddAndAppend) {
  Headers headers{{"Accept", "a"}, {"X-Dup", "1"}, {"X-Dup", "2"}};
  std::pair<std::string, std::string> found;
  EXPECT_TRUE(http::find_header(headers, "X-Dup", &found));
  EXPECT_EQ(found.second, "1") << "the first entry";
  EXPECT_TRUE(http::find_header(headers, "Accept"));
  EXPECT_FALSE(http::find_header(headers, "accept")) << "names are compared exactly";
  EXPECT_FALSE(http::find_header({}, "Accept"));
  http::add_content_type(headers, "text/xml");
  http::append_headers(headers, {{"B", "1"}, {"A", "2"}});
  EXPECT_EQ(headers, (Headers{{"Accept", "a"},
                              {"X-Dup", "1"},
                              {"X-Dup", "2"},
                              {"Content-Type", "text/xml"},
                              {"B", "1"},
                              {"A", "2"}}));
}

TEST(HttpClient, RequestHeadersInOrderWithTheirForms) {
  Scripted_peer peer(answer("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nfine"));
  Http_client client({{"X-Default", "1"}, {"X-Default-Empty", ""}});
  const auto response =
      client.get(url(peer, "/h?x=1"), {{"X-Empty", ""}, {"", "nameless"}, {"X-Request", "2"}});
  EXPECT_EQ(response.status_code(), 200);
  EXPECT_EQ(response.body(), "fine");
  ASSERT_TRUE(peer.wait_finished(1, 5s));
  const std::string request = peer.received().at(0);
  EXPECT_EQ(request.rfind("GET /h?x=1 HTTP/1.1\r\n", 0), 0u) << request;
  const std::string block = header_block(request);
  // libcurl writes its own Host and Accept first; "name;" goes out as a header without value.
  EXPECT_NE(block.find("X-Default: 1\r\nX-Default-Empty:\r\nX-Empty:\r\nX-Request: 2\r\n"
                       "Content-Type: application/octet-stream\r\n"),
            std::string::npos)
      << block;
  EXPECT_EQ(block.find("nameless"), std::string::npos);
}

TEST(HttpClient, ContentTypeInAnyCaseSuppressesTheDefault) {
  for (const Headers& defaults : {Headers{}, Headers{{"CONTENT-TYPE", "text/xml"}}}) {
    Scripted_peer peer(answer("HTTP/1.0 200 OK\r\nA: b\r\n\r\n"));
    Http_client client(defaults);
    const Headers own = defaults.empty() ? Headers{{"content-type", "text/xml"}} : Headers{};
    client.get(url(peer, "/"), own);
    ASSERT_TRUE(peer.wait_finished(1, 5s));
    const std::string block = header_block(peer.received().at(0));
    EXPECT_EQ(block.find("octet-stream"), std::string::npos) << block;
    EXPECT_NE(block.find("text/xml"), std::string::npos) << block;
  }
}

TEST(HttpClient, MethodsAndBodiesOnTheWire) {
  const struct {
    const char* method;
    std::string body;
  } cases[] = {{"GET", ""}, {"POST", "a=1&b=2"}, {"PUT", "<put/>"}, {"DELETE", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    Scripted_peer peer(answer("HTTP/1.0 204 No Content\r\nA: b\r\n\r\n"));
    Http_client client;
    const std::string target = url(peer, "/m");
    const std::string m = c.method;
    const http::Http_response response = m == "GET"    ? client.get(target)
                                         : m == "POST" ? client.post(target, c.body)
                                         : m == "PUT"  ? client.put(target, c.body)
                                                       : client.del(target);
    EXPECT_EQ(response.status_code(), 204);
    EXPECT_TRUE(response.is_success());
    ASSERT_TRUE(peer.wait_finished(1, 5s));
    const std::string request = peer.received().at(0);
    EXPECT_EQ(request.rfind(m + " /m HTTP/1.1\r\n", 0), 0u) << request;
    EXPECT_EQ(request.substr(request.find("\r\n\r\n") + 4), c.body);
    if (!c.body.empty()) {
      EXPECT_NE(request.find("Content-Length: " + std::to_string(c.body.size()) + "\r\n"),
                std::string::npos);
    }
  }
}

TEST(HttpClient, StatusCodesAreReportedNotThrown) {
  const struct {
    const char* reply;
    long status;
    bool success;
    bool is_449;
  } cases[] = {
      {"HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\n\r\n<p>gone</p>", 404, false, false},
      {"HTTP/1.0 449 Retry With\r\nA: b\r\n\r\n", 449, false, true},
      {"HTTP/1.0 299 Odd\r\nA: b\r\n\r\n", 299, true, false},
      {"HTTP/1.0 500 Internal Server Error\r\nA: b\r\n\r\n", 500, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    Scripted_peer peer(answer(c.reply));
    const auto response = Http_client().get(url(peer, "/"));
    EXPECT_EQ(response.status_code(), c.status);
    EXPECT_EQ(response.is_success(), c.success);
    EXPECT_EQ(response.status_is_449(), c.is_449);
  }
}

TEST(HttpClient, ResponseHeadersAndBody) {
  Scripted_peer peer(
      answer("HTTP/1.0 404 Not Found\r\ncontent-TYPE: text/html\r\nX-Two: a: b\r\nX-Empty: \r\n\r\n"
             "<p>gone</p>\r\n"));
  const auto response = Http_client().get(url(peer, "/"));
  EXPECT_EQ(response.body(), "<p>gone</p>\r\n");
  EXPECT_EQ(response.content_type(), "text/html") << "the name in any case";
  EXPECT_EQ(response.headers(),
            (Headers{{"content-TYPE", "text/html"}, {"X-Two", "a: b"}, {"X-Empty", ""}}));
  const auto copy = response;
  EXPECT_EQ(copy.body(), response.body()) << "copies share the connection";
}

class HttpClientLog : public Component_logger_test {
protected:
  void SetUp() override {
    Component_logger_test::SetUp();
    ASSERT_TRUE(hv::dlog_start());
    transport_->levels[hv::log_component::HTTP_CLIENT] = hv::log_level::WARNING;
    hv::dlog_add_transport(transport_);
  }
  std::shared_ptr<String_transport> transport_ = std::make_shared<String_transport>();
};

TEST_F(HttpClientLog, HeaderLineWithoutTheBlankAbortsTheTransfer) {
  Scripted_peer peer(answer("HTTP/1.0 200 OK\r\nX-Bad:value\r\n\r\nbody"));
  const std::string target = url(peer, "/p?Signature=abc");
  const std::string message = thrown([&] { Http_client().get(target); });
  EXPECT_EQ(message.rfind("GET to " + target + " failed: ", 0), 0u) << message;
  const std::string log = transport_->out.str();
  EXPECT_NE(log.find("While GET to " + url(peer, "/p") +
                     ", error parsing header: Error parsing header (can't find delimter): "
                     "X-Bad:value"),
            std::string::npos)
      << log;
}

// A signed URL's query carries the access key: it stays in the error, never in the log.
TEST_F(HttpClientLog, FailedTransferThrowsWithTheUrlAndLogsItWithoutTheQuery) {
  const int port = unused_port();
  const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/q";
  const std::string target = base + "?AWSAccessKeyId=AKIDSECRET&Signature=sig";
  const std::string message = thrown([&] { Http_client().del(target); });
  EXPECT_EQ(message.rfind("DELETE to " + target + " failed: ", 0), 0u) << message;
  EXPECT_GT(message.size(), ("DELETE to " + target + " failed: ").size());
  const auto lines = transport_->lines();
  ASSERT_EQ(lines.size(), 2u) << transport_->out.str();
  EXPECT_NE(lines[0].find("curl_easy_perform returned error "), std::string::npos);
  EXPECT_NE(lines[0].find(" while DELETE to " + base), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("Error connecting to '" + base + "': DELETE to " + base + " failed: "),
            std::string::npos)
      << lines[1];
  for (const auto& line : lines) EXPECT_EQ(line.find("AKIDSECRET"), std::string::npos) << line;
}

TEST(HttpClient, TlsPeersAreVerified) {
  Scripted_peer peer(answer("HTTP/1.0 200 OK\r\nA: b\r\n\r\n"), &test_pki().server);
  const std::string target = "https://127.0.0.1:" + std::to_string(peer.port()) + "/";
  const std::string message = thrown([&] { Http_client().get(target); });
  EXPECT_EQ(message.rfind("GET to " + target + " failed: ", 0), 0u) << message;
}

TEST(HttpClient, TimeOutSetting) {
  Http_client client;
  EXPECT_GT(client.timeout_seconds(), 0) << "a new client does not wait for ever";
  client.set_timeout_seconds(0);
  EXPECT_EQ(client.timeout_seconds(), 0);
  client.set_timeout_seconds(7);
  EXPECT_EQ(thrown([&] { client.set_timeout_seconds(-1); }),
            "Invalid http client timeout seconds. Value values are 0 (no timeout) and greater");
  EXPECT_EQ(client.timeout_seconds(), 7);
}

TEST(HttpClientSlow, TimeOutEndsAStalledTransfer) {
  Scripted_peer peer({Peer_step::read_request(), Peer_step::stall(5s), Peer_step::close()});
  Http_client client;
  client.set_timeout_seconds(1);
  const auto started = std::chrono::steady_clock::now();
  const std::string message = thrown([&] { client.get(url(peer, "/")); });
  EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
  EXPECT_NE(message.find("timed out"), std::string::npos) << message;
}

}  // namespace
