// The tickets the server issues, and how it tells one offered back in a ClientHello before it
// spends a handshake on it: a real ClientHello with a ticket of its own is returning; one whose
// ticket is another server's, forged or cut short, or a record that lies about its lengths, is
// not. The handshakes are made in memory, a client and a server of the library.

#include "server/session_tickets.hpp"
#include "net/tls.hpp"
#include "server/flood_peers.hpp"
#include "support/test_pki.hpp"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace session_tickets_test {

using net::Session_tickets;
using plx_test::drained;
using plx_test::use_identity;

void put(BIO* bio, const std::string& bytes) { BIO_write(bio, bytes.data(), static_cast<int>(bytes.size())); }

struct Server_side {
  // `asks_certificates`: the client is asked for a certificate (and any is taken).
  explicit Server_side(Session_tickets& tickets, bool asks_certificates = false)
      : context(SSL_CTX_new(TLS_server_method())) {
    use_identity(context, plx_test::test_pki().server);
    SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
    if (asks_certificates) SSL_CTX_set_verify(context, SSL_VERIFY_PEER, [](int, X509_STORE_CTX*) { return 1; });
    tickets.issue_from(context);
  }
  ~Server_side() { SSL_CTX_free(context); }
  SSL_CTX* context;
};

// The first record a client sends, offering `session` when given; with `server`, the whole
// handshake is made (showing `identity` when given), and the session the client got after it
// is returned in `got`.
std::string client_hello(SSL_CTX* server, SSL_SESSION* session, SSL_SESSION** got = nullptr,
                         const plx_test::Pem_identity* identity = nullptr) {
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_min_proto_version(context, TLS1_3_VERSION);
  if (identity != nullptr) use_identity(context, *identity);
  SSL* client = SSL_new(context);
  BIO* client_in = BIO_new(BIO_s_mem());
  BIO* client_out = BIO_new(BIO_s_mem());
  SSL_set_bio(client, client_in, client_out);
  if (session != nullptr) SSL_set_session(client, session);
  SSL_connect(client);
  const std::string hello = drained(client_out);
  if (server != nullptr) {
    SSL* peer = SSL_new(server);
    BIO* server_in = BIO_new(BIO_s_mem());
    BIO* server_out = BIO_new(BIO_s_mem());
    SSL_set_bio(peer, server_in, server_out);
    SSL_set_accept_state(peer);
    put(server_in, hello);
    for (int round = 0; round < 8; ++round) {
      SSL_do_handshake(peer);
      put(client_in, drained(server_out));
      SSL_do_handshake(client);
      char byte = 0;
      SSL_read(client, &byte, 1);  // the tickets come after the handshake
      put(server_in, drained(client_out));
    }
    // A copy: the client's own is no longer offered once it is freed without a shutdown.
    if (got != nullptr) *got = SSL_SESSION_dup(SSL_get0_session(client));
    EXPECT_EQ(SSL_is_init_finished(peer), 1);
    EXPECT_EQ(SSL_session_reused(peer), 0) << "no session is resumed from a ticket";
    SSL_free(peer);
  }
  SSL_free(client);
  SSL_CTX_free(context);
  return hello;
}

const unsigned char* bytes_of(const std::string& text) { return reinterpret_cast<const unsigned char*>(text.data()); }

TEST(SessionTickets, AClientHelloOffersATicketOfOursOrIsNoReturningClients) {
  Session_tickets ours;
  Session_tickets another;  // another server's, or the same server's before a restart
  Server_side server(ours);
  Server_side other_server(another);
  SSL_SESSION* session = nullptr;
  const std::string first = client_hello(server.context, nullptr, &session);
  ASSERT_NE(session, nullptr);
  ASSERT_EQ(SSL_SESSION_has_ticket(session), 1) << "the server issues a ticket";
  EXPECT_FALSE(ours.holder_of(bytes_of(first), first.size()).has_value()) << "a first hello has none";
  const std::string returning = client_hello(nullptr, session);
  ASSERT_EQ(net::offered_identities(bytes_of(returning), returning.size()).size(), 1U);
  EXPECT_TRUE(ours.holder_of(bytes_of(returning), returning.size()).has_value());
  EXPECT_FALSE(another.holder_of(bytes_of(returning), returning.size()).has_value());

  // The offered ticket back in full a second time: a resumption is never made, so the
  // handshake is a full one and the client has a new ticket.
  SSL_SESSION* next = nullptr;
  client_hello(server.context, session, &next);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(SSL_SESSION_has_ticket(next), 1);

  const auto [identity, length] = net::offered_identities(bytes_of(returning), returning.size()).front();
  const std::size_t at = static_cast<std::size_t>(identity - bytes_of(returning));
  const auto changed = [&](std::size_t offset) {
    std::string copy = returning;
    copy[at + offset] = static_cast<char>(copy[at + offset] ^ 1);
    return copy;
  };
  std::string lying = returning;
  lying[3] = static_cast<char>(0x7f);  // a record length past what came
  std::string long_extensions = returning;
  // The hello's length past the record's.
  long_extensions[6] = static_cast<char>(0x7f);
  struct Case {
    const char* what;
    std::string record;
  };
  const std::vector<Case> not_returning = {
      {"its key name changed", changed(0)},
      {"its vector changed", changed(Session_tickets::name_bytes)},
      {"what it holds changed", changed(Session_tickets::name_bytes + Session_tickets::iv_bytes)},
      {"its MAC changed", changed(length - 1)},
      {"cut short before its end", returning.substr(0, at + length - 1)},
      {"cut short in its header", returning.substr(0, 4)},
      {"a record length past its end", lying},
      {"a hello length past the record's", long_extensions},
      {"no record", ""},
      {"no handshake record", "\x17\x03\x03\x00\x01x"},
      {"no ticket", first},
  };
  for (const Case& c : not_returning) {
    EXPECT_FALSE(ours.holder_of(bytes_of(c.record), c.record.size()).has_value()) << c.what;
  }
  // A ticket of the other server's, whole and well formed.
  SSL_SESSION* foreign = nullptr;
  client_hello(other_server.context, nullptr, &foreign);
  ASSERT_NE(foreign, nullptr);
  const std::string foreign_hello = client_hello(nullptr, foreign);
  EXPECT_FALSE(ours.holder_of(bytes_of(foreign_hello), foreign_hello.size()).has_value());
  EXPECT_TRUE(another.holder_of(bytes_of(foreign_hello), foreign_hello.size()).has_value());
  // Every cut of a returning hello is read within what is there, and is no returning one.
  for (std::size_t size = 0; size < returning.size(); ++size)
    EXPECT_FALSE(ours.holder_of(bytes_of(returning), size).has_value()) << size;
  // One ticket, seen on its way and offered again and again, marks no more connections than
  // one client may have; a new ticket of the same client's marks its connection again.
  for (int use = 2; use <= Session_tickets::uses_per_ticket; ++use)
    EXPECT_TRUE(ours.holder_of(bytes_of(returning), returning.size()).has_value()) << use;
  EXPECT_FALSE(ours.holder_of(bytes_of(returning), returning.size()).has_value()) << "offered once too often";
  const std::string with_the_next = client_hello(nullptr, next);
  EXPECT_TRUE(ours.holder_of(bytes_of(with_the_next), with_the_next.size()).has_value());
  SSL_SESSION_free(session);
  SSL_SESSION_free(next);
  SSL_SESSION_free(foreign);
}

// The ClientHello that offers back the ticket of a full handshake with `identity`.
std::string hello_after_a_handshake(SSL_CTX* server, const plx_test::Pem_identity* identity) {
  SSL_SESSION* session = nullptr;
  client_hello(server, nullptr, &session, identity);
  EXPECT_NE(session, nullptr);
  if (session == nullptr) return {};
  const std::string hello = client_hello(nullptr, session);
  SSL_SESSION_free(session);
  return hello;
}

// A ticket tells whose it is: the certificate the client showed when it was issued, or none.
// One holder's harvest of tickets is remembered by its newest only, and pushes out no other
// holder's; past the bound of all, the oldest of all goes first.
TEST(SessionTickets, ATicketTellsTheCertificateItWasIssuedToAndAHarvestKeepsOnlyItsNewest) {
  const auto& pki = plx_test::test_pki();
  const std::string harvester = net::fingerprint_text(pki.client.sha256);
  const std::string other = net::fingerprint_text(pki.self_signed_client.sha256);
  Session_tickets ours(4, 7);
  Server_side server(ours, true);
  const std::string others_first = hello_after_a_handshake(server.context, &pki.self_signed_client);
  const std::string others_second = hello_after_a_handshake(server.context, &pki.self_signed_client);
  std::vector<std::string> harvest;
  for (int i = 0; i < 10; ++i) harvest.push_back(hello_after_a_handshake(server.context, &pki.client));
  EXPECT_EQ(ours.kept(), 6u) << "the harvester's newest 4 and the other's 2";
  for (std::size_t i = 0; i < harvest.size(); ++i) {
    const auto holder = ours.holder_of(bytes_of(harvest[i]), harvest[i].size());
    if (i < 6) {
      EXPECT_FALSE(holder.has_value()) << i << ": forgotten";
    } else {
      EXPECT_EQ(holder, harvester) << i;
    }
  }
  EXPECT_EQ(ours.holder_of(bytes_of(others_second), others_second.size()), other);
  // A client that showed no certificate: "" holds its tickets. Two more are one past the
  // bound of all, and the oldest of all, the other's first, goes.
  const std::string without = hello_after_a_handshake(server.context, nullptr);
  EXPECT_EQ(ours.kept(), 7u);
  hello_after_a_handshake(server.context, nullptr);
  EXPECT_EQ(ours.kept(), 7u);
  EXPECT_EQ(ours.holder_of(bytes_of(without), without.size()), std::string());
  EXPECT_FALSE(ours.holder_of(bytes_of(others_first), others_first.size()).has_value());
  EXPECT_EQ(ours.holder_of(bytes_of(others_second), others_second.size()), other);
  EXPECT_EQ(ours.holder_of(bytes_of(harvest.back()), harvest.back().size()), harvester);
}

}  // namespace session_tickets_test
