/*
 * Runs Https_connection against a Scripted_peer on loopback that presents a chosen certificate.
 * The fixture points the two SSL_CERT variables at the test CA before a test body starts. A test
 * then sets up the peer, creates the connection on its port and checks both ends: content or error
 * on the connection, request bytes and server name on the peer. The peer's records are read after
 * wait_finished, so its script has run by then.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <optional>
#include <string>

#include "http/http_connection.hpp"
#include "http_test_support.hpp"
#include "support/test_pki.hpp"

namespace {

using namespace plx_test;
using namespace std::chrono_literals;
using http::Https_connection;

// There is no Content-Length, so the body runs until the peer closes the connection.
constexpr const char* ok_reply = "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n<Ok/>\r\n";

// The test CA is the only trusted authority while a test runs.
class HttpsConnection : public Http_test {
protected:
  // Runs after the members are constructed, so the savers below already hold the earlier values
  // when these calls overwrite them.
  void SetUp() override {
    ::setenv("SSL_CERT_FILE", pem_files_.write("ca.pem", test_pki().ca.certificate).c_str(), 1);
    ::setenv("SSL_CERT_DIR", pem_files_.path().c_str(), 1);
  }

  // Declared before the two savers and so destroyed after them: the variables no longer name this
  // directory when it goes.
  Pem_directory pem_files_;
  Saved_environment saved_file_{"SSL_CERT_FILE"};
  Saved_environment saved_dir_{"SSL_CERT_DIR"};
};

TEST_F(HttpsConnection, TrustedPeerAnswersAndClosesWithoutNotification) {
  // The peer ends the connection without a closing notification: the reply is still whole.
  Scripted_peer peer(answer(ok_reply), &test_pki().server);
  // No wait() follows, so the checks below need create or the accessors to block until the
  // exchange has ended.
  auto c = Https_connection::create("127.0.0.1", peer.port(), "/?Action=Describe");
  EXPECT_FALSE(c->failed()) << c->get_error();
  EXPECT_EQ(c->get_content(), "<Ok/>\r\n");
  EXPECT_EQ(c->get_content_type(), "text/xml");
  ASSERT_TRUE(peer.wait_finished(1, 5s));
  EXPECT_EQ(peer.received().at(0),
            "GET /?Action=Describe HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(peer.port()) +
                "\r\nAccept: */*\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(peer.server_names().at(0), "") << "no server name is sent for an address";
}

TEST_F(HttpsConnection, HostNameIsVerifiedAndSentAsServerName) {
  Scripted_peer peer(answer(ok_reply), &test_pki().server);
  auto c = Https_connection::create("localhost", peer.port(), "/");
  EXPECT_FALSE(c->failed()) << c->get_error();
  EXPECT_EQ(c->get_content(), "<Ok/>\r\n");
  ASSERT_TRUE(peer.wait_finished(1, 5s));
  EXPECT_EQ(peer.server_names().at(0), "localhost");
}

TEST_F(HttpsConnection, UntrustedOrMismatchedCertificateFailsTheHandshake) {
  const struct {
    const char* name;
    const Pem_identity* identity;
    const char* host;
  } cases[] = {
      {"issued by another CA", &test_pki().other_ca_server, "127.0.0.1"},
      {"self-signed", &test_pki().self_signed, "127.0.0.1"},
      {"for another name, reached by address", &test_pki().wrong_name, "127.0.0.1"},
      {"for another name, reached by name", &test_pki().wrong_name, "localhost"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scripted_peer peer(answer(ok_reply), c.identity);
    auto connection = Https_connection::create(c.host, peer.port(), "/");
    EXPECT_TRUE(connection->failed());
    // OpenSSL's reason text is expected for a bad issuer and a wrong name alike, so the name check
    // has to be part of the handshake's verification.
    EXPECT_NE(connection->get_error().find("certificate verify failed"), std::string::npos)
        << connection->get_error();
    EXPECT_EQ(connection->get_content(), "");
    ASSERT_TRUE(peer.wait_finished(1, 5s));
    EXPECT_EQ(peer.received().at(0), "") << "nothing is sent to an unverified peer";
  }
}

TEST_F(HttpsConnection, SystemStoreDoesNotTrustTheTestCa) {
  ::unsetenv("SSL_CERT_FILE");
  ::unsetenv("SSL_CERT_DIR");
  // The peer and identity that succeed in the first test fail here, which shows that trust comes
  // from the variables and that they are read after SetUp.
  Scripted_peer peer(answer(ok_reply), &test_pki().server);
  auto c = Https_connection::create("127.0.0.1", peer.port(), "/");
  EXPECT_TRUE(c->failed());
  EXPECT_NE(c->get_error().find("certificate verify failed"), std::string::npos) << c->get_error();
}

TEST_F(HttpsConnection, FailuresBeforeTheHandshake) {
  auto unknown = Https_connection::create("no-such-host.invalid", 443, "/");
  // The resolver's own wording differs between systems, so just the tail is compared. The size
  // assertion keeps the subtraction from wrapping and requires some reason text before the tail.
  const std::string tail = " while looking up no-such-host.invalid";
  const std::string error = unknown->get_error();
  ASSERT_GT(error.size(), tail.size());
  EXPECT_EQ(error.substr(error.size() - tail.size()), tail);

  auto refused = Https_connection::create("127.0.0.1", unused_port(), "/");
  EXPECT_TRUE(refused->failed());
  // A refused connection gives the bare system message, with no host name added.
  EXPECT_EQ(refused->get_error(), std::generic_category().message(ECONNREFUSED));
}

TEST_F(HttpsConnection, PeerThatNeverHandshakesTimesOut) {
  Scripted_peer peer({Peer_step::await_close()});  // plain TCP: the client hello gets no answer
  const auto started = std::chrono::steady_clock::now();
  // TCP connects at once, so a 200ms limit on that step alone would not fire; the handshake would
  // then wait for the 10s limit and miss the 2s bound below.
  auto c = Https_connection::create("127.0.0.1", peer.port(), "/",
                                    http::Exchange_deadlines{200ms, 10s});
  c->wait();
  const auto elapsed = std::chrono::steady_clock::now() - started;
  EXPECT_LT(elapsed, 2s) << "the connect deadline covers the handshake";
  EXPECT_TRUE(c->failed());
  EXPECT_EQ(c->get_error(), "Timed out while contacting 127.0.0.1");
  ASSERT_TRUE(peer.wait_finished(1, 2s));
  // The peer's script just waits for a close, so the timeout itself must close the socket.
  EXPECT_EQ(peer.closed_by_client(), 1);
}

TEST_F(HttpsConnection, TwoArgumentFormUsesPort443AndTheBareHost) {
  std::string why;
  auto peer = peer_on_fixed_port(443, answer(ok_reply), &test_pki().server, why);
  // Binding 443 may need root, or the port may be taken, so the test is skipped and not failed.
  if (!peer) GTEST_SKIP() << why;
  auto c = Https_connection::create("127.0.0.1", "/x");
  EXPECT_FALSE(c->failed()) << c->get_error();
  ASSERT_TRUE(peer->wait_finished(1, 5s));
  EXPECT_EQ(peer->received().at(0),
            "GET /x HTTP/1.0\r\nHost: 127.0.0.1\r\nAccept: */*\r\nConnection: close\r\n\r\n");
}

}  // namespace
