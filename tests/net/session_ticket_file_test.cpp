// The session tickets the program keeps across its starts, in its user's settings folder: a
// program started again during a flood on its own address offers the ticket its last run was
// given, and so is served as the returning client it is; the file is the user's alone, one that
// does not read is set aside, and a ticket goes only to the server it came from beside the
// certificate it was given to. And a server that turns a connection away before the handshake
// is said to in words a user can act on.

#include "net/ticket_store.hpp"

#include "evo/settings/settings.hpp"
#include "net/client_connection.hpp"
#include "net/tls.hpp"
#include "server/flood_peers.hpp"
#include "server/raw_client.hpp"
#include "server/session_tickets.hpp"
#include "server/ticket_harvest.hpp"
#include "support/eventually.hpp"
#include "support/read_file.hpp"
#include "support/scripted_peer.hpp"
#include "support/server_process.hpp"
#include "support/test_pki.hpp"

#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace session_ticket_file_test {

using namespace std::chrono_literals;
using plx_test::eventually;
using plx_test::Peer_step;
using plx_test::Server_process;

mode_t mode_of(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// A settings folder of its own inside `files` (0700, as the program makes it).
std::string settings_folder(const plx_test::Pem_directory& files) {
  const std::string folder = files.path() + "/settings";
  ::mkdir(folder.c_str(), 0700);
  return folder;
}

// The server's arguments with a client check of the test PKI's CA.
std::vector<std::string> checked_clients(const plx_test::Pem_directory& files) {
  return {"--workers", "1", "--client-ca", files.write("ca.pem", plx_test::test_pki().ca.certificate)};
}

// The program's search client in a process of its own, towards 127.0.0.1:`port`, presenting
// the test PKI's client and keeping its tickets in `folder`.
std::unique_ptr<Server_process> program(std::uint16_t port, const plx_test::Pem_directory& files,
                                        const std::string& folder) {
  const auto& pki = plx_test::test_pki();
  return std::make_unique<Server_process>(
      PLX_SEARCH_CLIENT_CHILD,
      std::vector<std::string>{std::to_string(port), files.write("ca.pem", pki.ca.certificate),
                               files.write("client.pem", pki.client.private_key + pki.client.certificate), folder},
      true);
}

// The ticket bytes of a kept session's DER form.
std::string ticket_of(const std::string& der) {
  const auto* in = reinterpret_cast<const unsigned char*>(der.data());
  SSL_SESSION* session = d2i_SSL_SESSION(nullptr, &in, static_cast<long>(der.size()));
  if (session == nullptr) return {};
  const unsigned char* ticket = nullptr;
  std::size_t size = 0;
  SSL_SESSION_get0_ticket(session, &ticket, &size);
  std::string bytes(reinterpret_cast<const char*>(ticket), size);
  SSL_SESSION_free(session);
  return bytes;
}

// The pre-shared key identities (tickets) the ClientHello at the start of `received` offers.
std::vector<std::string> offered_tickets(const std::string& received) {
  std::vector<std::string> tickets;
  for (const auto& [at, size] : net::offered_identities(reinterpret_cast<const unsigned char*>(received.data()),
                                                        received.size()))
    tickets.emplace_back(reinterpret_cast<const char*>(at), size);
  return tickets;
}

// Reads one whole TLS record (a ClientHello), then closes: the client's bytes are all read,
// so the close is a plain one (no reset).
Peer_step read_record() {
  return Peer_step::read_until([](const std::string& pending) -> std::size_t {
    if (pending.size() < 5) return std::string::npos;
    const std::size_t whole = 5 + (static_cast<unsigned char>(pending[3]) << 8 | static_cast<unsigned char>(pending[4]));
    return pending.size() >= whole ? whole : std::string::npos;
  });
}

// 1000 ClientHello stallers on 127.0.0.1, the program's own address, begin after its first run
// ended; the program, started again there, offers the ticket its first run kept and runs its
// search. Before the tickets outlived the process, the new process had none, nothing at the
// door told it from the flood, no search started, and it said only "TLS handshake failed
// (Connection reset by peer)".
TEST(SessionTicketFile, AProgramStartedAgainDuringAFloodOnItsAddressIsServedByItsKeptTicket) {
  plx_test::Pem_directory files;
  Server_process server(PLX_SERVER_PATH, checked_clients(files));
  const std::string folder = settings_folder(files);
  const std::string file = folder + "/" + net::ticket_file_name;
  {
    const auto first = program(server.port(), files, folder);
    ASSERT_TRUE(first->wait_for_output("Server response: Search started", 60s)) << first->output() << server.output();
  }
  ASSERT_TRUE(eventually([&] { return mode_of(file) != 0; }, 10s)) << "no tickets file " << file;
  EXPECT_EQ(mode_of(file), 0600);
  const auto kept = net::parse_ticket_file(plx_test::read_file(file));
  ASSERT_TRUE(kept && kept->size() == 1) << plx_test::read_file(file);
  EXPECT_EQ(kept->front().key,
            (net::Ticket_key{"127.0.0.1", server.port(), net::fingerprint_text(plx_test::test_pki().client.sha256)}));

  plx_test::Flood_peers flood(server.port(), 1000, {"127.0.0.1"}, plx_test::client_hello_bytes());
  ASSERT_TRUE(eventually([&] { return flood.answered >= 300; }, 60s)) << server.output();
  const auto again = program(server.port(), files, folder);
  EXPECT_TRUE(again->wait_for_output("Server response: Search started", 90s)) << again->output();
  // A program that kept no ticket looks at the door like the flood: it gets in when a place
  // comes free for it (its address charged for the stallers' ends, its handshake's turn comes
  // before theirs), or is turned away and told so in words it can act on rather than the
  // library's reset.
  const std::string empty = files.path() + "/empty";
  ::mkdir(empty.c_str(), 0700);
  const auto stranger = program(server.port(), files, empty);
  EXPECT_TRUE(eventually(
      [&] {
        const std::string said = stranger->output();
        return said.find(net::cause::turned_away) != std::string::npos ||
               said.find("Server response: Search started") != std::string::npos;
      },
      90s))
      << stranger->output();
  EXPECT_EQ(stranger->output().find("Connection reset by peer"), std::string::npos) << stranger->output();
}

// A session with its ticket as a real server gives it: kept by the program's first run into
// `folder`, towards a server that is gone by the time it is offered.
std::string real_session(const plx_test::Pem_directory& files, const std::string& folder) {
  Server_process server(PLX_SERVER_PATH, checked_clients(files));
  {
    const auto run = program(server.port(), files, folder);
    EXPECT_TRUE(run->wait_for_output("Server response: Search started", 60s)) << run->output();
  }
  return net::Ticket_store(folder).find(
      {"127.0.0.1", server.port(), net::fingerprint_text(plx_test::test_pki().client.sha256)});
}

// Keeps `session` in the file of `folder` for 127.0.0.1:`port` and the test PKI's client, beside
// what the file holds.
void keep_for(const std::string& folder, std::uint16_t port, const std::string& session) {
  const std::string file = folder + "/" + net::ticket_file_name;
  auto entries = net::parse_ticket_file(plx_test::read_file(file));
  if (!entries) entries.emplace();
  entries->push_back({{"127.0.0.1", port, net::fingerprint_text(plx_test::test_pki().client.sha256)}, session});
  net::write_private_file(file, net::ticket_file_text(*entries), "session tickets file");
}

// The program started again offers the very ticket its file keeps for that server and
// certificate; the server then closes before a byte of its handshake, and the program says it
// was turned away, not the library's words.
TEST(SessionTicketFile, AProgramStartedAgainOffersTheTicketItsFileKeepsForThatServer) {
  plx_test::Scripted_peer peer({read_record(), Peer_step::close()});
  plx_test::Pem_directory files;
  const std::string folder = settings_folder(files);
  const std::string session = real_session(files, folder);
  const std::string ticket = ticket_of(session);
  ASSERT_FALSE(ticket.empty());
  keep_for(folder, peer.port(), session);

  const auto again = program(peer.port(), files, folder);
  ASSERT_TRUE(again->wait_for_output(net::cause::turned_away, 60s)) << again->output();
  ASSERT_GE(peer.received().size(), 1u);
  EXPECT_EQ(offered_tickets(peer.received().front()), std::vector<std::string>{ticket});
  EXPECT_EQ(again->output().find("Error in SSL handshake"), std::string::npos) << again->output();
}

// A server that closes a connection before a byte of its handshake (here after 0.2 s) is named
// as turning the client away, in the status and in the log, rather than by the library's words.
TEST(SessionTicketFile, ACloseBeforeTheHandshakeIsSaidInTheUsersWords) {
  plx_test::Scripted_peer peer({Peer_step::stall(200ms), Peer_step::close()});
  plx_test::Pem_directory files;
  auto tls = std::make_shared<net::Client_tls_context>(
      net::Peer_trust{files.write("ca.pem", plx_test::test_pki().ca.certificate), {}});
  auto settings = std::make_shared<evo::Original_settings>(evo::Original_settings::create_default(98, 3, false));
  auto log = std::make_shared<hv::Logger>("", true);
  auto connection = net::Client_connection::create(tls, "127.0.0.1", peer.port(), {}, settings, log, 1, 1);
  connection->start();
  ASSERT_TRUE(eventually([&] { return connection->status().phase == net::Server_phase::lost; }, 30s)) << log->text();
  EXPECT_EQ(connection->status().reason, net::cause::turned_away) << log->text();
  EXPECT_NE(log->text().find(net::cause::turned_away), std::string::npos) << log->text();
  EXPECT_EQ(log->text().find("Error in SSL handshake"), std::string::npos) << log->text();
  connection->stop_requested = true;
  connection->close();
}

// Kept per server and per certificate: a program with another certificate, or none, offers
// nothing from the file.
TEST(SessionTicketFile, ATicketIsOfferedOnlyBesideTheCertificateItWasGivenTo) {
  plx_test::Pem_directory files;
  const auto& pki = plx_test::test_pki();
  const std::string session = real_session(files, settings_folder(files));
  ASSERT_FALSE(session.empty());
  const std::string ca = files.write("ca.pem", pki.ca.certificate);
  struct Case {
    const char* what;
    std::string identity;
    bool offered;
  };
  const std::vector<Case> cases = {
      {"its own certificate", files.write("client.pem", pki.client.private_key + pki.client.certificate), true},
      {"another certificate",
       files.write("other.pem", pki.self_signed_client.private_key + pki.self_signed_client.certificate), false},
      {"no certificate", "", false},
  };
  int number = 0;
  for (const Case& c : cases) {
    plx_test::Scripted_peer peer({read_record(), Peer_step::close()});
    // A folder of its own each time: the store of a folder is read once a process.
    const std::string folder = files.path() + "/case" + std::to_string(++number);
    ::mkdir(folder.c_str(), 0700);
    keep_for(folder, peer.port(), session);
    auto tls = std::make_shared<net::Client_tls_context>(net::Peer_trust{ca, {}, c.identity, {}, folder});
    auto settings = std::make_shared<evo::Original_settings>(evo::Original_settings::create_default(98, 3, false));
    auto log = std::make_shared<hv::Logger>("", true);
    auto attempt = net::Client_connection::create(tls, "127.0.0.1", peer.port(), {}, settings, log, 1, 1);
    attempt->start();
    ASSERT_TRUE(peer.wait_finished(1, 30s)) << c.what << "\n" << log->text();
    attempt->stop_requested = true;
    attempt->close();
    const std::vector<std::string> offered = offered_tickets(peer.received().front());
    EXPECT_EQ(offered, c.offered ? std::vector<std::string>{ticket_of(session)} : std::vector<std::string>{})
        << c.what;
  }
}

// The server never resumes a session from a ticket, which is what makes the sessions kept in the
// file harmless: a ticket offered back beside its certificate brings a full handshake, and one
// offered without the certificate it was given to opens nothing.
struct Hello {
  bool answered = false;
  bool resumed = false;
  SSL_SESSION* session = nullptr;  // with the ticket that came, when one did; the caller frees it
};

// A connection to 127.0.0.1:`port`, showing `identity` when given and offering `offered` when
// given, that says the search client's hello and reads the answer.
Hello say_hello(std::uint16_t port, const plx_test::Pem_identity* identity, SSL_SESSION* offered) {
  namespace asio = boost::asio;
  asio::io_context io;
  asio::ssl::context context(asio::ssl::context::tls_client);
  if (identity != nullptr) {
    context.use_certificate(asio::buffer(identity->certificate), asio::ssl::context::pem);
    context.use_private_key(asio::buffer(identity->private_key), asio::ssl::context::pem);
  }
  context.set_verify_mode(asio::ssl::verify_none);
  asio::ssl::stream<asio::ip::tcp::socket> stream(io, context);
  boost::system::error_code error;
  stream.next_layer().connect({asio::ip::make_address("127.0.0.1"), port}, error);
  if (!error && offered != nullptr) SSL_set_session(stream.native_handle(), offered);
  if (!error) stream.handshake(asio::ssl::stream_base::client, error);
  char word[4];
  net::put_u32(word, net::search_client_hello);
  if (!error) asio::write(stream, asio::buffer(word), error);
  if (!error) asio::read(stream, asio::buffer(word), error);
  Hello hello;
  hello.answered = !error && net::get_u32(word) == net::search_server_answer;
  hello.resumed = SSL_session_reused(stream.native_handle()) == 1;
  if (hello.answered) hello.session = plx_test::ticket_session(stream.native_handle());
  return hello;
}

TEST(SessionTicketFile, TheServerNeverResumesASessionFromATicket) {
  plx_test::Pem_directory files;
  Server_process server(PLX_SERVER_PATH, checked_clients(files));
  const auto& pki = plx_test::test_pki();
  const Hello first = say_hello(server.port(), &pki.client, nullptr);
  ASSERT_TRUE(first.answered) << server.output();
  ASSERT_NE(first.session, nullptr) << "the server gave no ticket";
  const Hello again = say_hello(server.port(), &pki.client, first.session);
  EXPECT_TRUE(again.answered) << server.output();
  EXPECT_FALSE(again.resumed) << "a session was resumed from its ticket";
  // Without the certificate the ticket was given to, the ticket lets nobody in.
  const Hello stranger = say_hello(server.port(), nullptr, first.session);
  EXPECT_FALSE(stranger.answered) << "a client without a certificate was served on a ticket";
  EXPECT_FALSE(stranger.resumed);
  for (SSL_SESSION* session : {first.session, again.session, stranger.session})
    if (session != nullptr) SSL_SESSION_free(session);
}

// The file of a run is written whole, the user's alone; a file that does not read as a whole
// is set aside, and the next ticket writes it anew; another run's tickets in the file stay.
TEST(SessionTicketFile, TheFileIsTheUsersAloneAndOneThatDoesNotReadIsSetAside) {
  plx_test::Pem_directory files;
  const std::string fingerprint = net::fingerprint_text(plx_test::test_pki().client.sha256);
  const net::Ticket_key key{"127.0.0.1", 7000, fingerprint};
  const std::string session = "\x30\x82session bytes";
  const std::string good = net::ticket_file_text({{key, session}});
  const std::string line = good.substr(good.find('\n') + 1);
  struct Case {
    const char* what;
    std::string text;
    mode_t mode;
  };
  const std::vector<Case> damaged = {
      {"empty", "", 0600},
      {"another header", "Plexadyne session tickets 2\n" + line, 0600},
      {"cut short", good.substr(0, good.size() - 7), 0600},
      {"a session of no hex", good.substr(0, good.size() - 3) + "zz\n", 0600},
      {"an odd number of digits", good.substr(0, good.size() - 2) + "\n", 0600},
      {"no port", "Plexadyne session tickets 1\n127.0.0.1  " + fingerprint + " 3082\n", 0600},
      {"port 0", "Plexadyne session tickets 1\n127.0.0.1 0 - 3082\n", 0600},
      {"port past 65535", "Plexadyne session tickets 1\n127.0.0.1 65536 - 3082\n", 0600},
      {"no fingerprint", "Plexadyne session tickets 1\n127.0.0.1 7000 AB:CD 3082\n", 0600},
      {"a field more", good.substr(0, good.size() - 1) + " 00\n", 0600},
      {"one key twice", good + line, 0600},
      {"binary", std::string("\0\xff\x16\x03\x01", 5), 0600},
      {"open to other users", good, 0644},
  };
  for (const Case& c : damaged) {
    const std::string name = std::to_string(&c - damaged.data());
    const std::string folder = files.path() + "/" + name;
    ::mkdir(folder.c_str(), 0700);
    const std::string file = files.write(name + "/" + net::ticket_file_name, c.text);
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    net::Ticket_store store(folder);
    EXPECT_EQ(store.find(key), "") << c.what;
    // The next ticket replaces it with a whole file of its own.
    const net::Ticket_key other{"example.org", 7001, ""};
    store.keep(other, "new");
    EXPECT_EQ(mode_of(file), 0600) << c.what;
    const auto written = net::parse_ticket_file(plx_test::read_file(file));
    ASSERT_TRUE(written) << c.what;
    EXPECT_EQ(written->size(), 1u) << c.what;
    EXPECT_EQ(net::Ticket_store(folder).find(other), "new") << c.what;
  }

  // Two runs of the program share the file: what the other kept since this one read it stays,
  // and a key keeps only its newest.
  const std::string folder = files.path() + "/shared";
  ::mkdir(folder.c_str(), 0700);
  net::Ticket_store first(folder);
  net::Ticket_store second(folder);
  first.keep(key, "one");
  second.keep({"127.0.0.2", 7000, fingerprint}, "two");
  first.keep(key, "three");
  const auto both = net::parse_ticket_file(plx_test::read_file(folder + "/" + net::ticket_file_name));
  ASSERT_TRUE(both);
  ASSERT_EQ(both->size(), 2u);
  EXPECT_EQ(net::Ticket_store(folder).find(key), "three");
  EXPECT_EQ(net::Ticket_store(folder).find({"127.0.0.2", 7000, fingerprint}), "two");
  // The file keeps the newest servers only.
  for (int port = 1; port <= static_cast<int>(net::ticket_store_max_entries) + 5; ++port)
    first.keep({"127.0.0.3", port, ""}, "many");
  const auto bounded = net::parse_ticket_file(plx_test::read_file(folder + "/" + net::ticket_file_name));
  ASSERT_TRUE(bounded);
  EXPECT_EQ(bounded->size(), net::ticket_store_max_entries);
  EXPECT_EQ(net::Ticket_store(folder).find(key), "");
  EXPECT_EQ(net::Ticket_store(folder).find({"127.0.0.3", static_cast<int>(net::ticket_store_max_entries) + 5, ""}),
            "many");
}

// A key whose line the file would not read back as the same key is never written: a
// fingerprint of 31 bytes in the file made the next start set aside every server's ticket, and
// "-" read back as no certificate at all. Such a key is not kept; the others stay.
TEST(SessionTicketFile, AKeyTheFileWouldNotReadBackIsNotKeptAndCostsNoOtherTicket) {
  plx_test::Pem_directory files;
  const std::string fingerprint = net::fingerprint_text(plx_test::test_pki().client.sha256);
  const net::Ticket_key good{"127.0.0.1", 7000, fingerprint};
  struct Case {
    const char* what;
    net::Ticket_key key;
    bool keepable;
  };
  const std::vector<Case> cases = {
      {"a fingerprint of 31 bytes", {"127.0.0.1", 7001, fingerprint.substr(3)}, false},
      {"a fingerprint '-'", {"127.0.0.1", 7001, "-"}, false},
      {"a fingerprint with a space", {"127.0.0.1", 7001, "AB " + fingerprint.substr(3)}, false},
      {"a fingerprint with a line feed", {"127.0.0.1", 7001, fingerprint + "\n"}, false},
      {"a host with a space", {"two words", 7001, ""}, false},
      {"port 0", {"127.0.0.1", 0, ""}, false},
      {"a fingerprint in lower case", {"127.0.0.1", 7001, net::fingerprint_text(std::string(32, '\xab'))}, true},
      {"no fingerprint", {"127.0.0.1", 7001, ""}, true},
  };
  for (const Case& c : cases) {
    const std::string folder = files.path() + "/" + std::to_string(&c - cases.data());
    ::mkdir(folder.c_str(), 0700);
    {
      net::Ticket_store run(folder);
      run.keep(good, "good");
      run.keep(c.key, "other");
      EXPECT_EQ(run.find(c.key), c.keepable ? "other" : "") << c.what;
    }
    EXPECT_EQ(net::is_keepable({c.key, "other"}), c.keepable) << c.what;
    const net::Ticket_store next_start(folder);
    EXPECT_EQ(next_start.find(good), "good") << c.what << "\n" << plx_test::read_file(folder + "/" + net::ticket_file_name);
    EXPECT_EQ(next_start.find(c.key), c.keepable ? "other" : "") << c.what;
    EXPECT_EQ(next_start.find({c.key.host, c.key.port, ""}), c.keepable && c.key.fingerprint.empty() ? "other" : "")
        << c.what;
  }
}

// The file is read only as the program's own: not through a link (which could put any file in
// its place), and not when another user owns it. The next keep writes a file of its own there,
// and what the link named is left as it was.
TEST(SessionTicketFile, AFileThatIsALinkOrAnotherUsersIsNotRead) {
  plx_test::Pem_directory files;
  const net::Ticket_key key{"127.0.0.1", 7000, ""};
  const std::string whole = net::ticket_file_text({{key, "kept"}});
  struct Case {
    const char* what;
    bool needs_root;
    std::function<void(const std::string& file)> make;
  };
  const std::string elsewhere = files.write("elsewhere", whole);
  ASSERT_EQ(::chmod(elsewhere.c_str(), 0600), 0);
  const std::vector<Case> cases = {
      {"a link to a whole file", false,
       [&](const std::string& file) { ASSERT_EQ(::symlink(elsewhere.c_str(), file.c_str()), 0); }},
      {"another user's file", true,
       [&](const std::string& file) {
         net::write_private_file(file, whole, "session tickets file");
         ASSERT_EQ(::chown(file.c_str(), 4242, 4242), 0);
       }},
  };
  for (const Case& c : cases) {
    if (c.needs_root && ::geteuid() != 0) continue;  // only root can give a file away
    const std::string folder = files.path() + "/" + std::to_string(&c - cases.data());
    ::mkdir(folder.c_str(), 0700);
    const std::string file = folder + "/" + net::ticket_file_name;
    c.make(file);
    net::Ticket_store store(folder);
    EXPECT_EQ(store.find(key), "") << c.what;
    EXPECT_EQ(store.keep({"127.0.0.1", 7001, ""}, "new"), "") << c.what;
    struct stat status {};
    ASSERT_EQ(::lstat(file.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode)) << c.what;
    EXPECT_EQ(status.st_uid, ::geteuid()) << c.what;
    EXPECT_EQ(plx_test::read_file(elsewhere), whole) << c.what;
  }
}

// Something standing at the file's path, its temporary path or its lock's path stops the keeps:
// the first says why, in words that name what stands where; the next ones say nothing more, and
// their tickets serve this run. Once the way is clear, the next keep writes them all.
TEST(SessionTicketFile, AKeepThatCannotWriteSaysWhyOnce) {
  plx_test::Pem_directory files;
  struct Case {
    const char* what;
    std::string suffix;  // of the path that something stands at
    bool link;
    std::string said;    // after the file's path
  };
  const std::string pid = std::to_string(::getpid());
  const std::vector<Case> cases = {
      {"a folder at the file's path", "", false, "@ is a directory in the way"},
      {"a folder at the temporary path", ".new-" + pid, false, "@.new-" + pid + " is a directory in the way"},
      {"a link at the temporary path", ".new-" + pid, true, "@.new-" + pid + " is a symbolic link in the way"},
      {"a folder at the lock's path", ".lock", false, "@.lock is a directory in the way"},
      {"a link at the lock's path", ".lock", true, "@.lock is a symbolic link in the way"},
  };
  for (const Case& c : cases) {
    const std::string folder = files.path() + "/" + std::to_string(&c - cases.data());
    ::mkdir(folder.c_str(), 0700);
    const std::string file = folder + "/" + net::ticket_file_name;
    const std::string in_the_way = file + c.suffix;
    if (c.link)
      ASSERT_EQ(::symlink((folder + "/nowhere").c_str(), in_the_way.c_str()), 0);
    else
      ASSERT_EQ(::mkdir(in_the_way.c_str(), 0700), 0);
    std::string said = c.said;
    said.replace(said.find('@'), 1, file);
    const std::string verb = c.suffix == ".lock" ? "lock" : "write";
    net::Ticket_store store(folder);
    EXPECT_EQ(store.keep({"127.0.0.1", 7001, ""}, "one"),
              "Session tickets are not kept for the next start: Cannot " + verb + " the session tickets file " + file +
                  ": " + said)
        << c.what;
    EXPECT_EQ(store.keep({"127.0.0.1", 7002, ""}, "two"), "") << c.what;
    EXPECT_EQ(store.find({"127.0.0.1", 7001, ""}), "one") << c.what;
    std::filesystem::remove(in_the_way);
    EXPECT_EQ(store.keep({"127.0.0.1", 7003, ""}, "three"), "") << c.what;
    const net::Ticket_store next_start(folder);
    for (const auto& [port, session] : {std::pair{7001, "one"}, {7002, "two"}, {7003, "three"}})
      EXPECT_EQ(next_start.find({"127.0.0.1", port, ""}), session) << c.what;
  }
}

// The user reads it in the search's log, once for all the connections of the program: two
// connections to a real server, each given a ticket that cannot be kept.
TEST(SessionTicketFile, ATicketThatCannotBeKeptIsSaidOnceInTheSearchLog) {
  plx_test::Pem_directory files;
  Server_process server(PLX_SERVER_PATH);
  const std::string folder = settings_folder(files);
  const std::string file = folder + "/" + net::ticket_file_name;
  ASSERT_EQ(::mkdir(file.c_str(), 0700), 0);
  auto tls = std::make_shared<net::Client_tls_context>(
      net::Peer_trust{files.write("ca.pem", plx_test::test_pki().ca.certificate), {}, "", "", folder});
  auto log = std::make_shared<hv::Logger>("", true);
  std::vector<std::shared_ptr<net::Client_connection>> connections;
  for (int i = 0; i < 2; ++i) {
    auto settings = std::make_shared<evo::Original_settings>(evo::Original_settings::create_default(98, 3, false));
    connections.push_back(net::Client_connection::create(tls, "127.0.0.1", server.port(), {}, settings, log, 1, 1));
    connections.back()->start();
    ASSERT_TRUE(eventually([&] { return connections.back()->status().phase == net::Server_phase::running; }, 60s))
        << log->text() << server.output();
  }
  // Both tickets are written off the connections' threads, each soon after its handshake.
  const std::string said = "Session tickets are not kept for the next start: Cannot write the session tickets file " +
                           file + ": " + file + " is a directory in the way";
  EXPECT_TRUE(eventually([&] { return log->text().find(said) != std::string::npos; }, 20s)) << log->text();
  for (const auto& connection : connections) {
    connection->stop_requested = true;
    connection->close();
  }
  const std::string text = log->text();
  const std::size_t at = text.find(said);
  if (at != std::string::npos) {
    EXPECT_EQ(text.find(said, at + 1), std::string::npos) << text;
  }
}

// Another run of the program stopped in its keep holds the tickets file's lock (here the test,
// through a lock file descriptor of its own). A connection given a ticket meanwhile reads on at
// once: its hello is answered while the keep still waits for the lock, on a thread of its own,
// and the ticket serves this run from memory. Once the keep gives up, the user is told, once,
// however many tickets come while the lock is held; once it is let go, the next ticket is kept
// in the file. The keep used to run inside the connection's read, which waited the whole
// deadline, and said nothing.
TEST(SessionTicketFile, AHeldLockDelaysNoConnectionAndIsSaidOnce) {
  plx_test::Pem_directory files;
  Server_process server(PLX_SERVER_PATH);
  const std::string folder = settings_folder(files);
  const std::string file = folder + "/" + net::ticket_file_name;
  const int held = ::open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  net::Client_tls_context program(
      net::Peer_trust{files.write("ca.pem", plx_test::test_pki().ca.certificate), {}, "", "", folder});
  std::mutex telling;
  std::vector<std::string> told;
  std::optional<std::chrono::steady_clock::time_point> told_at;
  std::thread::id told_on;
  auto prepare = [&](net::Tls_stream& stream) {
    program.prepare(stream, "127.0.0.1", server.port(), [&](const std::string& line) {
      std::lock_guard lock(telling);
      told.push_back(line);
      if (!told_at) told_at = std::chrono::steady_clock::now();
      told_on = std::this_thread::get_id();
    });
  };
  const net::Ticket_key key{"127.0.0.1", server.port(), ""};
  ASSERT_TRUE(plx_test::hello_within(program.context(), prepare, server.port(), "127.0.0.1", 30s).answered);
  const auto read_done = std::chrono::steady_clock::now();
  EXPECT_NE(net::Ticket_store::of_folder(folder).find(key), "") << "the ticket does not serve this run";
  ASSERT_TRUE(eventually(
      [&] {
        std::lock_guard lock(telling);
        return !told.empty();
      },
      30s))
      << "nothing said of the ticket not kept";
  {
    std::lock_guard lock(telling);
    EXPECT_LT(read_done, *told_at) << "the hello was answered only once the keep had given up";
    EXPECT_NE(told_on, std::this_thread::get_id()) << "the keep ran on the connection's thread";
    EXPECT_EQ(told.front(), "Session tickets are not kept for the next start: another run of the program has held the "
                            "lock of " + file + " for over " + std::to_string(net::ticket_lock_deadline.count()) +
                                " ms");
  }
  ASSERT_TRUE(plx_test::hello_within(program.context(), prepare, server.port(), "127.0.0.1", 30s).answered);

  // The keep that gave up lets the lock go as soon as it has it: a hello or two later the
  // newest ticket is kept.
  ::close(held);
  EXPECT_TRUE(eventually(
      [&] {
        if (!plx_test::hello_within(program.context(), prepare, server.port(), "127.0.0.1", 30s).answered) return false;
        const std::string newest = net::Ticket_store::of_folder(folder).find(key);
        return eventually(
            [&] {
              const auto kept = net::parse_ticket_file(plx_test::read_file(file));
              return kept && kept->size() == 1 && kept->front().key == key && kept->front().session == newest;
            },
            2s);
      },
      60s))
      << "no ticket is kept after the lock was let go";
  std::lock_guard lock(telling);
  EXPECT_EQ(told.size(), 1u);
}

}  // namespace session_ticket_file_test
