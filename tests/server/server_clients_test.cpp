// Which clients plexadyne-server serves (a real process on 127.0.0.1): clients are checked at
// the TLS handshake, by the authority that signed their certificate or by its fingerprint, and
// every refusal is logged with the peer's address and the certificate's fingerprint. Also what
// it says and does at its start.

#include "net/client_identity.hpp"
#include "net/protocol.hpp"
#include "net/test_connection.hpp"
#include "net/tls.hpp"
#include "server/raw_client.hpp"
#include "support/server_process.hpp"
#include "support/test_pki.hpp"
#include "utility/io_service.hpp"
#include "utility/text.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

namespace {

using namespace std::chrono_literals;
using plx_test::Pem_identity;
using plx_test::Raw_client;
using plx_test::Server_process;

// One connection and what should come of it. Where served is true, problem is not checked and
// stays empty.
struct Client_case {
  const char* what;
  const Pem_identity* identity;  // none: the client presents no certificate
  bool served;
  const char* problem;           // in the refusal line
};

// A null identity gives "none", the word the server logs in place of a fingerprint when the peer
// sent no certificate.
std::string fingerprint_of(const Pem_identity* identity) {
  return identity == nullptr ? "none" : net::fingerprint_text(identity->sha256);
}

// Runs the cases in order against one server whose output keeps growing. So a certificate must not
// be refused in one case and served in a later one, and at least one case must be a refusal, or
// the last check fails.
void expect_cases(Server_process& server, const std::vector<Client_case>& cases) {
  for (const Client_case& c : cases) {
    Raw_client client(server.port(), Raw_client::Layer::tls, c.identity);
    // In TLS 1.3 the client's side of the handshake ends before the server has checked its
    // certificate, so a refused client learns it at its first read.
    const bool served = client.connected() && client.greet();
    EXPECT_EQ(served, c.served) << c.what << "\n" << server.output();
    // For a client without a certificate this gives "at the handshake: no client certificate;
    // certificate SHA-256 none". Reason and fingerprint are matched as one text, so a reason
    // logged for another certificate does not count.
    const std::string refusal = "at the handshake: " + std::string(c.problem) +
                                "; certificate SHA-256 " + fingerprint_of(c.identity);
    if (c.served) {
      // A served client's fingerprint may stand nowhere in the output so far, in a refusal or
      // elsewhere.
      EXPECT_EQ(server.output().find(fingerprint_of(c.identity)), std::string::npos) << c.what;
    } else {
      // The line comes from another process and may arrive after the client has seen its
      // connection end, hence the wait.
      EXPECT_TRUE(server.wait_for_output(refusal, 10s)) << c.what << ": " << refusal << "\n" << server.output();
    }
  }
  // The client's port differs from run to run, so the text ends at the colon after the address.
  EXPECT_NE(server.output().find("Refused client 127.0.0.1:"), std::string::npos) << server.output();
}

TEST(SearchServerClients, AClientAuthorityAdmitsOnlyItsOwnValidCertificates) {
  const auto& pki = plx_test::test_pki();
  plx_test::Pem_directory files;
  Server_process server(PLX_SERVER_PATH, {"--workers", "1", "--client-ca", files.write("ca.pem", pki.ca.certificate)});
  // Apart from the missing certificate, the reasons are OpenSSL's own words for its verification
  // results, so they depend on the library's wording.
  expect_cases(server, {
                           {"no certificate", nullptr, false, "no client certificate"},
                           {"self-signed", &pki.self_signed_client, false, "self-signed certificate"},
                           {"unknown authority", &pki.other_ca_client, false, "unable to get local issuer certificate"},
                           {"expired", &pki.expired_client, false, "certificate has expired"},
                           {"from the authority", &pki.client, true, ""},
                       });
  EXPECT_EQ(server.stop(SIGTERM), 0);
}

// Being listed replaces the authority, not the validity dates: a self-signed certificate is
// served, a listed one that has expired is refused, and one from the test CA is refused because it
// is not listed.
TEST(SearchServerClients, ListedFingerprintsAdmitTheirCertificatesWhileTheyAreValid) {
  const auto& pki = plx_test::test_pki();
  plx_test::Pem_directory files;
  // Both forms of the setting, with a blank line between them.
  const std::string listed = net::fingerprint_text(pki.self_signed_client.sha256) + "\n\n" +
                             hv::to_hex(pki.expired_client.sha256) + "\n";
  Server_process server(PLX_SERVER_PATH,
                        {"--workers", "1", "--client-fingerprints", files.write("clients.txt", listed)});
  // "the certificate has expired" differs from the authority test's "certificate has expired" by
  // its article. As the text searched for begins with "at the handshake: ", neither wording would
  // pass for the other.
  expect_cases(server, {
                           {"listed, self-signed", &pki.self_signed_client, true, ""},
                           {"listed, expired", &pki.expired_client, false, "the certificate has expired"},
                           {"from the CA, not listed", &pki.client, false, "the certificate is not listed"},
                           {"no certificate", nullptr, false, "no client certificate"},
                       });
}

// The program's own identity, through the program's own TLS set-up: the desktop presents it,
// and a server that lists its fingerprint serves the search.
TEST(SearchServerClients, TheProgramsOwnIdentityIsServedWhereItsFingerprintIsListed) {
  const auto& pki = plx_test::test_pki();
  plx_test::Pem_directory files;
  // The identity must exist before the server starts, because its fingerprint goes into the list
  // the server is given.
  const net::Client_identity identity = net::load_or_create_client_identity(files.path() + "/config");
  Server_process server(PLX_SERVER_PATH, {"--workers", "1", "--client-fingerprints",
                                          files.write("clients.txt", identity.fingerprint + "\n")});
  // This is for the clients, to check the server's certificate; the server itself is given
  // fingerprints only.
  const std::string ca = files.write("ca.pem", pki.ca.certificate);
  // Declared before the connections, so it is destroyed after the local pointers to them.
  hv::Global_io_service_guard io(true);

  net::Client_tls_context with_identity(net::Peer_trust{ca, {}, identity.file});
  auto served = plx_test::Test_connection::create(with_identity);
  ASSERT_TRUE(served->open(server.port())) << served->log_text();
  served->send_command(net::search_client_hello);
  served->receive_command();
  // Events come in order: first the end of the send, then the word received.
  EXPECT_EQ(served->next()->kind, plx_test::Connection_event::Kind::done);
  const auto answer = served->next();
  ASSERT_TRUE(answer) << served->log_text();
  EXPECT_EQ(answer->word, net::search_server_answer) << served->log_text();

  // The same trust without an identity file: the client certificate is the only difference from
  // the connection above.
  net::Client_tls_context without(net::Peer_trust{ca, {}});
  auto refused = plx_test::Test_connection::create(without);
  // The result is left unchecked, because the client's side of a TLS 1.3 handshake can succeed
  // before the server refuses it.
  refused->open(server.port());
  refused->send_command(net::search_client_hello);
  refused->receive_command();
  bool disconnected = false;
  // The send may be reported before the disconnect, so other events are passed over until the
  // disconnect comes or next() has nothing more.
  for (auto event = refused->next(); event; event = refused->next())
    if (event->kind == plx_test::Connection_event::Kind::disconnect) {
      disconnected = true;
      break;
    }
  EXPECT_TRUE(disconnected) << refused->log_text();
  EXPECT_TRUE(server.wait_for_output("no client certificate; certificate SHA-256 none", 10s)) << server.output();
}

TEST(SearchServerStart, WarnsAboutItsCertificateAndAboutServingAnyClient) {
  const auto& pki = plx_test::test_pki();
  plx_test::Pem_directory files;
  const std::string ca = files.write("ca.pem", pki.ca.certificate);
  struct Case {
    const char* what;
    const Pem_identity* certificate;
    std::vector<std::string> check;
    const char* warning;  // none: no warning at all
  };
  // The last two cases use the same certificate and differ only in the client check, so the
  // warning of the first of them comes from --allow-any-client.
  const std::vector<Case> cases = {
      {"expired", &pki.expired_server, {"--client-ca", ca}, " expired on "},
      {"not yet valid", &pki.future_server, {"--client-ca", ca}, " is not valid before "},
      {"no host", &pki.nameless_server, {"--client-ca", ca}, " names no host "},
      {"any client", &pki.server, {"--allow-any-client"}, "Warning: --allow-any-client: every client"},
      {"nothing to say", &pki.server, {"--client-ca", ca}, nullptr},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments{"--listen", "127.0.0.1:0",
                                       "--cert", files.write("server.pem", c.certificate->certificate),
                                       "--key", files.write("server.key", c.certificate->private_key)};
    arguments.insert(arguments.end(), c.check.begin(), c.check.end());
    Server_process server(PLX_SERVER_PATH, arguments, true);
    // The checks below look at the output once without waiting, so they rely on warnings being
    // printed before this line.
    ASSERT_TRUE(server.wait_for_output("connections at once", 20s)) << c.what << "\n" << server.output();
    if (c.warning != nullptr) {
      EXPECT_NE(server.output().find(c.warning), std::string::npos) << c.what << "\n" << server.output();
    } else {
      EXPECT_EQ(server.output().find("Warning"), std::string::npos) << c.what << "\n" << server.output();
    }
    // A warning does not keep the server from running: it goes on until SIGTERM and ends with
    // status 0.
    EXPECT_EQ(server.stop(SIGTERM), 0) << c.what;
  }
}

TEST(SearchServerStart, HelpMissingFilesAndAMissingClientCheck) {
  const auto& pki = plx_test::test_pki();
  plx_test::Pem_directory files;
  const std::string cert = files.write("server.pem", pki.server.certificate);
  const std::string key = files.write("server.key", pki.server.private_key);
  const std::string missing = files.path() + "/missing.pem";
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    int status;
    std::vector<std::string> said;
  };
  const std::vector<Case> cases = {
      {"help", {"--help"}, 0, {"usage: plexadyne-server", "--client-fingerprints FILE"}},
      {"help among others", {"--listen", "127.0.0.1:0", "--help"}, 0, {"usage: plexadyne-server"}},
      {"missing certificate",
       {"--listen", "127.0.0.1:0", "--cert", missing, "--key", key, "--allow-any-client"},
       1,
       {missing, "No such file or directory"}},
      {"missing key",
       {"--listen", "127.0.0.1:0", "--cert", cert, "--key", missing, "--allow-any-client"},
       1,
       {missing, "No such file or directory"}},
      {"missing client CA file",
       {"--listen", "127.0.0.1:0", "--cert", cert, "--key", key, "--client-ca", missing},
       1,
       {missing, "No such file or directory"}},
      {"fingerprint file with a bad line",
       {"--listen", "127.0.0.1:0", "--cert", cert, "--key", key, "--client-fingerprints",
        files.write("bad.txt", net::fingerprint_text(pki.client.sha256) + "\nnot a fingerprint\n")},
       1,
       {"line 2"}},
      {"no client check", {"--listen", "127.0.0.1:0", "--cert", cert, "--key", key}, 1, {"no client check"}},
  };
  for (const Case& c : cases) {
    Server_process server(PLX_SERVER_PATH, c.arguments, true);
    EXPECT_EQ(server.wait_exit(20s), c.status) << c.what;
    const std::string output = server.output();
    // No case may get as far as listening, --help beside a valid --listen included.
    EXPECT_EQ(output.find("Listening on"), std::string::npos) << c.what << "\n" << output;
    // Every text must be there, in any order; for a missing file that is both its path and the
    // system's reason.
    for (const std::string& text : c.said) EXPECT_NE(output.find(text), std::string::npos) << c.what << "\n" << output;
  }
}

}  // namespace
