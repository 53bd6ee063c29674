#include "http/http_connection.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "http_test_support.hpp"

namespace {

using namespace plx_test;
using namespace std::chrono_literals;
using http::Http_connection;

constexpr const char* not_found_reply =
    "HTTP/1.0 404 Not Found\r\nContent-Type: text/xml\r\n\r\n<Response/>";

std::string expected_request(const std::string& host_line, const std::string& path) {
  return "GET " + path + " HTTP/1.0\r\nHost: " + host_line +
         "\r\nAccept: */*\r\nConnection: close\r\n\r\n";
}

// --- the request ----------------------------------------------------------------------------

TEST(ComposeRequest, WritesEveryFieldThatIsSetInItsPlace) {
  http::Request_fields fields;
  fields.host_line = "example.test";
  fields.path = "/a?b=c";
  EXPECT_EQ(http::compose_request(fields), expected_request("example.test", "/a?b=c"));

  fields.method = "POST";
  fields.body = "x=1&y=2";
  fields.content_type = "application/x-www-form-urlencoded";
  fields.credentials = "dXNlcjpwdw==";
  fields.cookie = "k=v";
  fields.connection = "keep-alive";
  EXPECT_EQ(http::compose_request(fields),
            "POST /a?b=c HTTP/1.0\r\nHost: example.test\r\nAccept: */*\r\n"
            "Authorization: Basic dXNlcjpwdw==\r\n"
            "Content-Type: application/x-www-form-urlencoded\r\nCookie: k=v\r\n"
            "Content-Length: 7\r\nConnection: keep-alive\r\n\r\nx=1&y=2");
}

class HttpConnection : public Http_test {};

TEST_F(HttpConnection, PortFormSendsTheRequestWithThePortOnTheHostLine) {
  Scripted_peer peer(answer("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nhello"));
  auto c = Http_connection::create("127.0.0.1", peer.port(), "/?a=b");
  EXPECT_FALSE(c->failed()) << c->get_error();
  EXPECT_EQ(c->get_content(), "hello");
  EXPECT_EQ(c->get_error(), "");
  ASSERT_TRUE(peer.wait_finished(1, 5s));
  EXPECT_EQ(peer.received().at(0),
            expected_request("127.0.0.1:" + std::to_string(peer.port()), "/?a=b"));
}

TEST_F(HttpConnection, TwoArgumentFormUsesPort80AndTheBareHost) {
  std::string why;
  auto peer = peer_on_fixed_port(80, answer("HTTP/1.0 200 OK\r\nX: y\r\n\r\n"), nullptr, why);
  if (!peer) GTEST_SKIP() << why;
  auto c = Http_connection::create("127.0.0.1", "/?a=b");
  EXPECT_FALSE(c->failed()) << c->get_error();
  ASSERT_TRUE(peer->wait_finished(1, 5s));
  EXPECT_EQ(peer->received().at(0),
            "GET /?a=b HTTP/1.0\r\nHost: 127.0.0.1\r\nAccept: */*\r\nConnection: close\r\n\r\n");
}

// --- reply shapes ---------------------------------------------------------------------------

TEST_F(HttpConnection, ErrorStatusStillDeliversTheBodyAndTheHeaders) {
  Scripted_peer peer(answer(not_found_reply));
  auto c = Http_connection::create("127.0.0.1", peer.port(), "/");
  EXPECT_TRUE(c->failed());
  EXPECT_EQ(c->get_error(), "Response returned with status code 404:  Not Found\r");
  EXPECT_EQ(c->get_content(), "<Response/>");
  EXPECT_EQ(c->get_content_type(), "text/xml");
  EXPECT_EQ(c->get_header_text(), "HTTP/1.0 404  Not Found\rContent-Type: text/xml\r");
}

TEST_F(HttpConnection, ReplyShapes) {
  // After an early failure, what was received but not parsed depends on how the reply arrived.
  const std::string unchecked = "(not checked)";
  const struct Case {
    const char* name;
    std::vector<std::string> writes;  // sent with a short pause between them
    bool failed;
    std::string error;
    std::string content;
    std::string content_type;
    std::string header_text;
  } cases[] = {
      {"lower-case content type is not found",
       {"HTTP/1.0 404 Not Found\r\ncontent-type: text/xml\r\n\r\n<Response/>"},
       true,
       "Response returned with status code 404:  Not Found\r",
       "<Response/>",
       "",
       "HTTP/1.0 404  Not Found\rcontent-type: text/xml\r"},
      {"301 is a success and is not followed",
       {"HTTP/1.1 301 Moved Permanently\r\nLocation: http://elsewhere/\r\n\r\nmoved"},
       false,
       "",
       "moved",
       "",
       "HTTP/1.1 301  Moved Permanently\rLocation: http://elsewhere/\r"},
      {"399 is a success, 400 is not",
       {"HTTP/1.0 400 Bad Request\r\nA: b\r\n\r\n"},
       true,
       "Response returned with status code 400:  Bad Request\r",
       "",
       "",
       "HTTP/1.0 400  Bad Request\rA: b\r"},
      {"a version token without HTTP/",
       {"FOO 200 OK\r\nA: b\r\n\r\nbody"},
       true,
       "Invalid response: FOO",
       unchecked,
       "",
       ""},
      {"no header lines: the stream ends before a blank line",
       {"HTTP/1.0 200 OK\r\n\r\nbody"},
       true,
       "End of file",
       "\r\nbody",
       "",
       "HTTP/1.0 200  OK\r"},
      {"no header lines, and a blank line later in the body",
       {"HTTP/1.0 200 OK\r\n\r\nab\r\n\r\ncd"},
       false,
       "",
       "ab\r\n\r\ncd",
       "",
       "HTTP/1.0 200  OK\r"},
      {"the stream ends inside the header block",
       {"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n"},
       true,
       "End of file",
       "Content-Type: text/plain\r\n",
       "",
       "HTTP/1.0 200  OK\r"},
      {"a body with line ends is read to the end; Content-Length is not consulted",
       {"HTTP/1.0 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 2\r\n\r\n"
        "line 1\r\nline 2\r\n"},
       false,
       "",
       "line 1\r\nline 2\r\n",
       "text/plain; charset=utf-8",
       "HTTP/1.0 200  OK\rContent-Type: text/plain; charset=utf-8\rContent-Length: 2\r"},
      {"a reply cut anywhere arrives whole",
       {"HTT", "P/1.0 200 OK\r", "\nContent-Type: a/b\r\n\r", "\npart 1 ", "part 2"},
       false,
       "",
       "part 1 part 2",
       "a/b",
       "HTTP/1.0 200  OK\rContent-Type: a/b\r"},
      {"the first Content-Type line counts",
       {"HTTP/1.0 200 OK\r\nX-Content-Type: no\r\nContent-Type: yes\r\nContent-Type: "
        "later\r\n\r\n"},
       false,
       "",
       "",
       "yes",
       "HTTP/1.0 200  OK\rX-Content-Type: no\rContent-Type: yes\rContent-Type: later\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Peer_step> script{Peer_step::read_request()};
    for (const std::string& w : c.writes) {
      script.push_back(Peer_step::write(w));
      script.push_back(Peer_step::stall(20ms));
    }
    Scripted_peer peer(script);
    auto connection = Http_connection::create("127.0.0.1", peer.port(), "/");
    EXPECT_EQ(connection->failed(), c.failed);
    EXPECT_EQ(connection->get_error(), c.error);
    if (c.content != unchecked) {
      EXPECT_EQ(connection->get_content(), c.content);
    }
    EXPECT_EQ(connection->get_content_type(), c.content_type);
    EXPECT_EQ(connection->get_header_text(), c.header_text);
  }
}

// --- failures -------------------------------------------------------------------------------

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST_F(HttpConnection, UnknownHostFailsWhileLookingUp) {
  auto c = Http_connection::create("no-such-host.invalid", 80, "/");
  EXPECT_TRUE(c->failed());
  EXPECT_TRUE(ends_with(c->get_error(), " while looking up no-such-host.invalid"))
      << c->get_error();
  EXPECT_GT(c->get_error().size(), std::strlen(" while looking up no-such-host.invalid"));
  EXPECT_EQ(c->get_content(), "");
}

TEST_F(HttpConnection, RefusedConnectionNamesHostAndPort) {
  const int port = unused_port();
  auto c = Http_connection::create("127.0.0.1", port, "/");
  EXPECT_TRUE(c->failed());
  EXPECT_EQ(c->get_error(), std::generic_category().message(ECONNREFUSED) +
                                " while connecting to 127.0.0.1:" + std::to_string(port));
}

TEST_F(HttpConnection, RefusedConnectionOnTheDefaultPortEndsIn80) {
  if (!port_is_free(80)) GTEST_SKIP() << "127.0.0.1:80 cannot be bound here (not root, or in use)";
  auto c = Http_connection::create("127.0.0.1", "/");
  EXPECT_TRUE(c->failed());
  EXPECT_TRUE(ends_with(c->get_error(), " while connecting to 127.0.0.1:80")) << c->get_error();
}

// "localhost" may resolve to ::1 first, where nothing listens: the next address is tried.
TEST_F(HttpConnection, EachResolvedAddressIsTriedInTurn) {
  Scripted_peer peer(answer("HTTP/1.0 200 OK\r\nA: b\r\n\r\nok"));
  auto c = Http_connection::create("localhost", peer.port(), "/");
  EXPECT_FALSE(c->failed()) << c->get_error();
  EXPECT_EQ(c->get_content(), "ok");
}

// --- deadlines, cap and lifetime ------------------------------------------------------------

const http::Exchange_deadlines short_deadlines{200ms, 500ms};

TEST_F(HttpConnection, SilentPeerTimesOutAndTheSocketIsClosed) {
  Scripted_peer peer({Peer_step::read_request(), Peer_step::await_close()});
  const auto started = std::chrono::steady_clock::now();
  auto c = Http_connection::create("127.0.0.1", peer.port(), "/", short_deadlines);
  c->wait();
  const auto elapsed = std::chrono::steady_clock::now() - started;
  EXPECT_LT(elapsed, 2s);
  EXPECT_GE(elapsed, 450ms) << "the connect deadline ended with the connect";
  EXPECT_TRUE(c->failed());
  EXPECT_EQ(c->get_error(), "Timed out while contacting 127.0.0.1");
  ASSERT_TRUE(peer.wait_finished(1, 2s)) << "the client's socket stays open";
  EXPECT_EQ(peer.closed_by_client(), 1);
  std::weak_ptr<Http_connection> watch = c;
  c.reset();
  for (int i = 0; i < 200 && !watch.expired(); ++i) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(watch.expired()) << "a step still holds the connection";
}

TEST_F(HttpConnection, PeerThatStopsMidReplyTimesOutWithWhatItSent) {
  Scripted_peer peer({Peer_step::read_request(),
                      Peer_step::write("HTTP/1.0 200 OK\r\nA: b\r\n\r\npart"),
                      Peer_step::await_close()});
  auto c = Http_connection::create("127.0.0.1", peer.port(), "/", short_deadlines);
  EXPECT_TRUE(c->failed());
  EXPECT_EQ(c->get_error(), "Timed out while contacting 127.0.0.1");
  EXPECT_EQ(c->get_content(), "part");
}

TEST_F(HttpConnection, ReplyAboveTheCapFails) {
  const std::string header = "HTTP/1.0 200 OK\r\nContent-Type: a/b\r\n\r\n";
  const std::string at_cap(http::max_reply_bytes - header.size(), 'x');
  {
    Scripted_peer peer(answer(header + at_cap));
    auto c = Http_connection::create("127.0.0.1", peer.port(), "/");
    EXPECT_FALSE(c->failed()) << c->get_error();
    EXPECT_EQ(c->get_content().size(), at_cap.size());
  }
  {
    Scripted_peer peer(answer(header + at_cap + "x"));
    auto c = Http_connection::create("127.0.0.1", peer.port(), "/");
    EXPECT_TRUE(c->failed());
    EXPECT_EQ(c->get_error(), "Response too large from 127.0.0.1");
  }
  {
    // A header block that never ends is caught the same way.
    Scripted_peer peer(answer("HTTP/1.0 200 OK\r\n" + std::string(http::max_reply_bytes, 'h')));
    auto c = Http_connection::create("127.0.0.1", peer.port(), "/");
    EXPECT_EQ(c->get_error(), "Response too large from 127.0.0.1");
  }
}

TEST_F(HttpConnection, ExchangeRunsToItsEndAfterTheCallerLetsGo) {
  Scripted_peer peer({Peer_step::read_request(), Peer_step::stall(50ms),
                      Peer_step::write("HTTP/1.0 200 OK\r\nA: b\r\n\r\nlate"), Peer_step::close()});
  auto c = Http_connection::create("127.0.0.1", peer.port(), "/gone");
  std::weak_ptr<Http_connection> watch = c;
  c.reset();
  ASSERT_TRUE(peer.wait_finished(1, 5s));
  EXPECT_EQ(peer.received().at(0).rfind("GET /gone HTTP/1.0\r\n", 0), 0u);
  for (int i = 0; i < 200 && !watch.expired(); ++i) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(watch.expired());
}

// --- concurrency ----------------------------------------------------------------------------

TEST_F(HttpConnection, ManyExchangesAtOnceEachGetTheirOwnReply) {
  // The reply's body is the request's path.
  Scripted_peer peer({Peer_step::read_request(), Peer_step::reply([](const std::string& request) {
                        const std::size_t start = request.find(' ') + 1;
                        return "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" +
                               request.substr(start, request.find(' ', start) - start);
                      }),
                      Peer_step::close()});
  constexpr int threads = 5, per_thread = 10;
  std::vector<std::shared_ptr<Http_connection>> connections(threads * per_thread);
  std::vector<std::thread> starters;
  for (int t = 0; t < threads; ++t) {
    starters.emplace_back([&, t] {
      for (int i = 0; i < per_thread; ++i) {
        const int n = t * per_thread + i;
        connections[n] =
            Http_connection::create("127.0.0.1", peer.port(), "/n" + std::to_string(n));
      }
    });
  }
  for (auto& s : starters) s.join();
  for (int n = 0; n < threads * per_thread; ++n) {
    EXPECT_FALSE(connections[n]->failed()) << n << ": " << connections[n]->get_error();
    EXPECT_EQ(connections[n]->get_content(), "/n" + std::to_string(n));
  }
  // The getters of one ended connection from several threads at once.
  std::vector<std::thread> readers;
  std::atomic<int> wrong{0};
  for (int t = 0; t < threads; ++t) {
    readers.emplace_back([&] {
      for (int i = 0; i < 100; ++i) {
        if (connections[7]->get_content() != "/n7" || connections[7]->failed() ||
            connections[7]->get_content_type() != "text/plain" || connections[7]->get_error() != "")
          ++wrong;
      }
    });
  }
  for (auto& r : readers) r.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(HttpConnection, GettersWaitForTheEnd) {
  Scripted_peer peer({Peer_step::read_request(), Peer_step::stall(100ms),
                      Peer_step::write("HTTP/1.0 200 OK\r\nA: b\r\n\r\nbody"), Peer_step::close()});
  auto c = Http_connection::create("127.0.0.1", peer.port(), "/");
  std::string from_thread;
  std::thread reader([&] { from_thread = c->get_content(); });
  EXPECT_EQ(c->get_content(), "body");
  reader.join();
  EXPECT_EQ(from_thread, "body");
}

TEST(HttpConnectionWithoutService, FactoryThrowsInsteadOfHanging) {
  ASSERT_EQ(hv::global_io_service(), nullptr);
  EXPECT_THROW(Http_connection::create("127.0.0.1", 80, "/"), std::logic_error);
}

}  // namespace
