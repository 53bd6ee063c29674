// plx_server_flood: plexadyne-server under the floods anyone who reaches its port can make,
// in these shapes, by number: 1000 plain TCP peers from the measured client's own address (behind the same
// NAT, on the same host); 1000 from 199 other addresses; 200 from 50 addresses that include
// the client's; one accepted certificate holding 600 connections through the hello; peers that
// send a ClientHello at once and then nothing, 1000 from 199 other addresses and 1000 from the
// client's own; 1000 from the client's own address that send one byte of a handshake and
// stall; ClientHello peers from the 199 others again, 4 to an address (796), 600 and 400; the
// second certificate's holder harvesting tickets (full handshakes again and again from one
// address, 2 threads) while 600 peers from the 199 others offer them back, each ticket at most
// 8 times, and stall; and ClientHello peers beside a client they lock out: 4 from an address
// never served and 64 from the served address, with that address's client counted; 1000 from
// the client's own address while a program started after the flood began (a new process, with
// no ticket) runs the search; and 1000 from 199 addresses that include 127.0.0.2, served before
// the flood, with 127.0.0.2's client counted, their ClientHellos plain or of 16 KB with 23
// forged pre-shared key identities; 1000 from the client's own address while the program,
// run once before the flood and started again, runs the search and says each hello as a new
// process, with the ticket it kept in its settings folder; peers that send a ClientHello,
// answer the server's flight with the ChangeCipherSpec record TLS 1.3 lets any client send
// (which moves nothing on) and stall, 4 from an address never served and 64 from the served
// address with that address's client counted, and 1000 from 199 addresses with 127.0.0.2,
// served before, counted; 64 connections of the first certificate from the served address
// that finish their handshake, send the header of a record instead of the hello and stall,
// with that address's client counted; 8 peers on 8 addresses of their own that offer the
// measured client's newest tickets, seen in its ClientHellos, and answer with a
// ChangeCipherSpec, beside 1000 ClientHellos that stall from its address, with the second
// certificate's client, which keeps its own ticket, counted on that address too; peers that
// dribble a ClientHello, its handshake bytes in 16 records, one every 0.65 s and then every
// 0.4 s: 4 from an address never served and 64 from the served address, with that address's
// client counted, and 300 from 199 addresses with 127.0.0.2, served before, counted; then peers
// that end their connections just within the stall time and come again at once, with that address's
// client counted: ClientHellos closed 0.45 s after the server's flight, and TLS 1.2 peers with a
// certificate of a CA the server does not trust, refused at it sent 0.45 s after the flight, 4
// from an address never served and 64 from the served one each; and 64 ClientHellos that stall
// from the served address, all coming again together at their handshake deadline, with its
// client counted ten times a second so that each time they come again is met.
// The plain TCP peers open a connection, send nothing (or their bytes), and open it again as
// soon as the server closes it. Meanwhile a client with an accepted certificate says hello once
// a second from its served address and once a second from an address never served, and the
// program's own search client runs a whole search (started, progress with a front, stopped).
// Under the certificate flood the measured client has a second certificate. Where a shape counts
// the flood's own address, the client also says hello once a second from there, offering no
// ticket. The server runs pinned to its own cores (taskset), with its default options but the
// client check.
//
//     build/bench/plx_server_flood                      # every shape, 45 s each
//     build/bench/plx_server_flood --shapes 1,5 --seconds 20 --cores 0-2
//     build/bench/plx_server_flood --bombs              # the settings bombs instead
//     build/bench/plx_server_flood --server OTHER/plexadyne-server   # another build, to compare
//     build/bench/plx_server_flood --grid [--cell-seconds 3] [--only TEXT] [--server-lines]   # the grid, below
//
// A row per flood: hellos answered of those tried from each address (the flood's own, without a
// ticket, where the shape counts it; beside replayers, the second certificate's client with its
// ticket on the served address too), the search (seconds to
// its first progress with a front; whether it stopped cleanly), the server's own log lines
// (not a served client's) per second after the first second and the most in one second, its
// resident memory (at rest before the flood, the most during it), its open descriptors (the
// most, and the most whose peer is one address), the connections the flood made per second,
// the handshakes the server began for the flood per second (its peers that were answered
// anything after their ClientHello), and the server's processor time over the flood, as a
// share of one processor and per handshake begun. With --bombs: the server's memory at rest,
// its peak so far while one, then six clients at once send deflate bombs as their settings
// (10 MB announcing 1 GiB, then a small one announcing the default cap), and a minute after
// the last.

#include "evo/settings/search_progress.hpp"
#include "evo/settings/settings.hpp"
#include "net/client.hpp"
#include "net/payload.hpp"
#include "net/protocol.hpp"
#include "server/flood_peers.hpp"
#include "server/protocol_client.hpp"
#include "server/raw_client.hpp"
#include "server/ticket_harvest.hpp"
#include "support/server_process.hpp"
#include "support/zero_bomb.hpp"
#include "support/test_pki.hpp"
#include "net/tls.hpp"
#include "utility/io_service.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Steady = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Options {
  std::vector<int> shapes;  // numbers in the table of shapes; none: all
  int seconds = 45;
  std::string cores = "0-2";
  std::string server = PLX_SERVER_PATH;
  bool bombs = false;
  bool grid = false;
  double cell_seconds = 3;  // of hellos in each cell of the grid
  std::string only;         // the grid's cells whose name holds this; "": all
  bool server_lines = false;  // each grid cell's server output to the standard error
};

double seconds_since(Steady::time_point t) { return std::chrono::duration<double>(Steady::now() - t).count(); }

// ---- The floods ----

struct Shape {
  const char* what;
  int peers;
  std::vector<std::string> sources;
  bool certificate;  // peers with the first certificate, through the hello
  std::string first_bytes;  // what plain TCP peers send at each connect
  bool harvest = false;  // plain TCP peers offer the second certificate's harvested tickets
  // An address whose own client is counted too, saying hello once a second without a ticket
  // ("": none).
  std::string counted_source = {};
  // Addresses that had a client served before the flood, besides the client's own.
  std::vector<std::string> served_before = {};
  // The search runs in a program started after the flood began, which holds no ticket.
  bool fresh_program = false;
  // That program, and each hello from the counted address, is the program started again: it
  // kept in its settings folder the ticket a run before the flood was given.
  bool kept_ticket = false;
  // What the flood's peers send once the server has answered them (plain TCP peers: after its
  // first bytes; peers with a certificate: instead of the hello).
  plx_test::Peer_reply reply = {};
  // Peers on addresses of their own that offer the measured client's tickets as it offers them
  // (its served address's hellos) and answer with a ChangeCipherSpec; with a second
  // certificate's client, holding its own ticket, counted on the served address.
  int replayers = 0;
  // The flood's peers shake hands over TLS 1.2 with a certificate of a CA the server does not
  // trust, answering its flight this long after it came (0: they are no such peers).
  std::chrono::milliseconds late = {};
  // How often the counted address's client says hello.
  std::chrono::milliseconds counted_pace = std::chrono::seconds(1);
  // The plain TCP peers dribble their first bytes (a ClientHello): its handshake bytes in 16
  // records, one every this long (0: all at once).
  std::chrono::milliseconds dribble_every{0};
};

// A ClientHello of one whole record just within the largest (16 KB) that offers `identities`
// pre-shared key identities of random bytes, each of a ticket's size and more: what forged
// tickets look like to a server that checks each.
std::string forged_ticket_hello(int identities) {
  std::string hello = plx_test::client_hello_bytes();
  auto u16 = [&hello](std::size_t at) {
    return static_cast<std::size_t>(static_cast<unsigned char>(hello[at])) << 8 |
           static_cast<unsigned char>(hello[at + 1]);
  };
  auto put16 = [](std::string& to, std::size_t at, std::size_t value) {
    to[at] = static_cast<char>(value >> 8);
    to[at + 1] = static_cast<char>(value & 0xff);
  };
  auto append16 = [](std::string& to, std::size_t value) {
    to.push_back(static_cast<char>(value >> 8));
    to.push_back(static_cast<char>(value & 0xff));
  };
  // Record header (5), handshake header (4), version (2), random (32), then the session id,
  // the cipher suites and the compression methods, then the extensions.
  std::size_t at = 5 + 4 + 2 + 32;
  at += 1 + static_cast<unsigned char>(hello[at]);
  at += 2 + u16(at);
  at += 1 + static_cast<unsigned char>(hello[at]);
  const std::size_t extensions_length_at = at;
  bool has_modes = false;
  for (std::size_t e = at + 2; e + 4 <= hello.size(); e += 4 + u16(e + 2))
    if (u16(e) == 45) has_modes = true;
  std::string added;
  if (!has_modes) {  // psk_key_exchange_modes: with (EC)DHE
    append16(added, 45);
    append16(added, 2);
    added += std::string("\x01\x01", 2);
  }
  // The pre-shared key extension, which comes last: identities, then a binder for each.
  constexpr std::size_t binder_bytes = 32;
  const std::size_t fixed = hello.size() - 5 + added.size() + 4 + 2 + 2 +
                            static_cast<std::size_t>(identities) * (2 + 4 + 1 + binder_bytes);
  const std::size_t identity_bytes = (16384 - fixed) / static_cast<std::size_t>(identities);
  std::uint64_t draw = 0x9e3779b97f4a7c15u;
  auto random_bytes = [&draw](std::size_t count) {
    std::string bytes;
    for (std::size_t i = 0; i < count; ++i) {
      draw = draw * 6364136223846793005u + 1442695040888963407u;
      bytes.push_back(static_cast<char>(draw >> 56));
    }
    return bytes;
  };
  std::string offered;
  for (int i = 0; i < identities; ++i) {
    append16(offered, identity_bytes);
    offered += random_bytes(identity_bytes);
    offered += random_bytes(4);  // the obfuscated ticket age
  }
  std::string binders;
  for (int i = 0; i < identities; ++i) binders += static_cast<char>(binder_bytes) + random_bytes(binder_bytes);
  append16(added, 41);
  append16(added, 2 + offered.size() + 2 + binders.size());
  append16(added, offered.size());
  added += offered;
  append16(added, binders.size());
  added += binders;
  hello += added;
  put16(hello, extensions_length_at, u16(extensions_length_at) + added.size());
  const std::size_t body = hello.size() - 9;
  hello[6] = static_cast<char>(body >> 16);
  put16(hello, 7, body & 0xffff);
  put16(hello, 3, hello.size() - 5);
  return hello;
}

// The floods, by their number (from 1); a new shape is one more row.
const std::vector<Shape>& shapes() {
  static const std::vector<Shape> all = [] {
    const std::vector<std::string> with_the_clients = plx_test::loopback_sources(1, 50);
    const std::vector<std::string> others = plx_test::loopback_sources(2, 199);
    const std::string hello = plx_test::client_hello_bytes();
    const plx_test::Peer_reply change_cipher_spec{plx_test::change_cipher_spec_record()};
    auto dribbled = [&hello](const char* what, int peers, std::vector<std::string> sources, std::string counted,
                             std::vector<std::string> served_before, std::chrono::milliseconds every) {
      Shape shape{what, peers, std::move(sources), false, hello, false, std::move(counted), std::move(served_before)};
      shape.dribble_every = every;
      return shape;
    };
    return std::vector<Shape>{
        {"1000 peers from the client's own address", 1000, {"127.0.0.1"}, false, {}},
        {"1000 peers from 199 other addresses", 1000, others, false, {}},
        {"200 peers from 50 addresses, the client's among them", 200, with_the_clients, false, {}},
        {"one certificate holding 600 connections", 600, plx_test::loopback_sources(2, 50), true, {}},
        {"1000 ClientHellos and stall from 199 other addresses", 1000, others, false, hello},
        {"1000 ClientHellos and stall from the client's own address", 1000, {"127.0.0.1"}, false, hello},
        {"1000 one byte and stall from the client's own address", 1000, {"127.0.0.1"}, false, std::string(1, '\x16')},
        {"796 ClientHellos and stall, 4 from each of 199 addresses", 796, others, false, hello},
        {"600 ClientHellos and stall from 199 other addresses", 600, others, false, hello},
        {"400 ClientHellos and stall from 199 other addresses", 400, others, false, hello},
        {"one certificate's harvested tickets offered by 600 peers from 199 addresses that stall", 600, others,
         false, {}, true},
        {"4 ClientHellos and stall from an address never served, its client counted", 4, {"127.0.3.1"}, false, hello,
         false, "127.0.3.1"},
        {"64 ClientHellos and stall from the served address, its client counted", 64, {"127.0.0.1"}, false, hello,
         false, "127.0.0.1"},
        {"1000 ClientHellos and stall from the client's own address, the search from a program started after",
         1000, {"127.0.0.1"}, false, hello, false, "127.0.0.1", {}, true},
        {"1000 ClientHellos and stall from 199 addresses, 127.0.0.2 served before among them", 1000, others, false,
         hello, false, "127.0.0.2", {"127.0.0.2"}},
        {"1000 16 KB ClientHellos with 23 forged identities and stall from 199 addresses, 127.0.0.2 served before "
         "among them",
         1000, others, false, forged_ticket_hello(23), false, "127.0.0.2", {"127.0.0.2"}},
        {"1000 ClientHellos and stall from the client's own address, the search and the hellos from a program "
         "started again that kept its ticket",
         1000, {"127.0.0.1"}, false, hello, false, "127.0.0.1", {}, true, true},
        {"4 ClientHellos, a ChangeCipherSpec and stall from an address never served, its client counted", 4,
         {"127.0.3.1"}, false, hello, false, "127.0.3.1", {}, false, false, change_cipher_spec},
        {"64 ClientHellos, a ChangeCipherSpec and stall from the served address, its client counted", 64,
         {"127.0.0.1"}, false, hello, false, "127.0.0.1", {}, false, false, change_cipher_spec},
        {"1000 ClientHellos, a ChangeCipherSpec and stall from 199 addresses, 127.0.0.2 served before among them",
         1000, others, false, hello, false, "127.0.0.2", {"127.0.0.2"}, false, false, change_cipher_spec},
        {"one certificate's 64 connections from the served address, a record header after the handshake and stall, "
         "its client counted",
         64, {"127.0.0.1"}, true, {}, false, "127.0.0.1", {}, false, false, {plx_test::record_header_only()}},
        {"8 replayers of the client's tickets from 8 addresses, a ChangeCipherSpec and stall, beside 1000 "
         "ClientHellos and stall from its address",
         1000, {"127.0.0.1"}, false, hello, false, {}, {}, false, false, {}, 8},
        dribbled("4 ClientHellos dribbled in 16 records, one every 0.65 s, from an address never served, its client "
                 "counted",
                 4, {"127.0.3.1"}, "127.0.3.1", {}, 650ms),
        dribbled("64 ClientHellos dribbled in 16 records, one every 0.65 s, from the served address, its client counted",
                 64, {"127.0.0.1"}, "127.0.0.1", {}, 650ms),
        dribbled("300 ClientHellos dribbled in 16 records, one every 0.65 s, from 199 addresses, 127.0.0.2 served "
                 "before among them",
                 300, others, "127.0.0.2", {"127.0.0.2"}, 650ms),
        dribbled("4 ClientHellos dribbled in 16 records, one every 0.4 s, from an address never served, its client "
                 "counted",
                 4, {"127.0.3.1"}, "127.0.3.1", {}, 400ms),
        dribbled("64 ClientHellos dribbled in 16 records, one every 0.4 s, from the served address, its client counted",
                 64, {"127.0.0.1"}, "127.0.0.1", {}, 400ms),
        dribbled("300 ClientHellos dribbled in 16 records, one every 0.4 s, from 199 addresses, 127.0.0.2 served "
                 "before among them",
                 300, others, "127.0.0.2", {"127.0.0.2"}, 400ms),
        {"4 ClientHellos closed 0.45 s after the flight and again at once, from an address never served, its "
         "client counted",
         4, {"127.0.3.1"}, false, hello, false, "127.0.3.1", {}, false, false, plx_test::close_after(450ms)},
        {"64 ClientHellos closed 0.45 s after the flight and again at once, from the served address, its client "
         "counted",
         64, {"127.0.0.1"}, false, hello, false, "127.0.0.1", {}, false, false, plx_test::close_after(450ms)},
        {"4 TLS 1.2 peers of an untrusted CA, refused at their certificate sent 0.45 s after the flight, from an "
         "address never served, its client counted",
         4, {"127.0.3.1"}, false, {}, false, "127.0.3.1", {}, false, false, {}, 0, 450ms},
        {"64 TLS 1.2 peers of an untrusted CA, refused at their certificate sent 0.45 s after the flight, from the "
         "served address, its client counted",
         64, {"127.0.0.1"}, false, {}, false, "127.0.0.1", {}, false, false, {}, 0, 450ms},
        {"64 ClientHellos and stall from the served address, all coming again together at their deadline, its "
         "client counted 10 times a second",
         64, {"127.0.0.1"}, false, hello, false, "127.0.0.1", {}, false, false, {}, 0, {}, 100ms},
    };
  }();
  return all;
}

// ---- What the server holds and spends ----

// The server's processor time so far, in seconds.
double processor_seconds(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto end_of_name = text.rfind(')');
  if (end_of_name == std::string::npos) return 0;
  std::istringstream fields(text.substr(end_of_name + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::stod(field);
    if (i == 15) break;
  }
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The most of the server's sockets whose peer is one address.
int most_descriptors_of_one_address(int pid) {
  std::map<std::string, std::string> peer_of;  // socket inode -> remote address
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      peer_of[inode] = remote.substr(0, remote.find(':'));
    }
  }
  std::map<std::string, int> per_address;
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return 0;
  char target[128];
  while (const dirent* entry = ::readdir(dir)) {
    const ssize_t size = ::readlink((folder + "/" + entry->d_name).c_str(), target, sizeof target - 1);
    if (size <= 0) continue;
    const std::string link(target, static_cast<std::size_t>(size));
    if (link.rfind("socket:[", 0) != 0) continue;
    const auto found = peer_of.find(link.substr(8, link.size() - 9));
    if (found != peer_of.end() && found->second.find_first_not_of('0') != std::string::npos) ++per_address[found->second];
  }
  ::closedir(dir);
  int most = 0;
  for (const auto& [address, count] : per_address) most = std::max(most, count);
  return most;
}

// ---- The server ----

std::uint16_t free_port() {
  asio::io_context io;
  tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  return acceptor.local_endpoint().port();
}

struct Server {
  Server(const Options& options, const std::vector<std::string>& extra = {}) : port(free_port()) {
    const auto& pki = plx_test::test_pki();
    ca = files.write("ca.pem", pki.ca.certificate);
    identity = files.write("client.pem", pki.client.private_key + pki.client.certificate);
    second_identity =
        files.write("second.pem", pki.self_signed_client.private_key + pki.self_signed_client.certificate);
    std::vector<std::string> arguments{"-c",
                                       options.cores,
                                       options.server,
                                       "--listen",
                                       "127.0.0.1:" + std::to_string(port),
                                       "--cert",
                                       files.write("server.pem", pki.server.certificate),
                                       "--key",
                                       files.write("server.key", pki.server.private_key),
                                       "--client-ca",
                                       ca,
                                       "--client-fingerprints",
                                       files.write("clients.txt",
                                                   net::fingerprint_text(pki.self_signed_client.sha256) + "\n")};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    process = std::make_unique<plx_test::Server_process>("/usr/bin/taskset", arguments, true);
    ::mkdir(settings.c_str(), 0700);
    if (!process->wait_for_output("Listening on", 20s)) throw std::runtime_error("no server: " + process->output());
  }

  plx_test::Pem_directory files;
  std::uint16_t port;
  std::string ca;
  std::string identity;
  std::string second_identity;  // listed by its fingerprint
  // The program's settings folder, where it keeps its tickets across its starts.
  std::string settings = files.path() + "/settings";
  std::unique_ptr<plx_test::Server_process> process;
};

// One hello with `identity`, from `source`.
bool hello(std::uint16_t port, const plx_test::Pem_identity& identity, const char* source) {
  plx_test::Raw_client client(port, plx_test::Raw_client::Layer::tls, &identity, source);
  return client.connected() && client.write_word(net::search_client_hello) &&
         client.read_word(10s) == net::search_server_answer;
}

// ---- The search ----

struct Search_result {
  double first_progress_s = -1;  // from its start to its first progress with a front
  bool stopped = false;          // it had a front and stopped cleanly
};

// A whole search through the program's own search client: started, progress with a front
// (waited for until `until`), a few more seconds of polling, then the stop.
Search_result search_once(std::uint16_t port, const std::string& ca, const std::string& identity,
                          Steady::time_point until, const std::string& ticket_folder = {}) {
  Search_result result;
  std::ostringstream quiet;
  net::Client client(quiet, net::Peer_trust{ca, {}, identity, {}, ticket_folder});
  auto settings = std::make_shared<evo::Original_settings>(evo::Original_settings::create_default(98, 3, false));
  client.set_original_settings(settings);
  const auto started = Steady::now();
  client.start({{"127.0.0.1", port}}, 1, false, 0, 1);
  while (Steady::now() < until) {
    const evo::Search_progress p = client.collect_progress();
    if (p.evaluations > 0 && !p.tracker.validation_front().empty()) {
      result.first_progress_s = seconds_since(started);
      break;
    }
    std::this_thread::sleep_for(50ms);
  }
  std::this_thread::sleep_for(3s);
  client.stop();
  const auto stopping = Steady::now();
  while (client.is_running() && seconds_since(stopping) < 15) std::this_thread::sleep_for(50ms);
  result.stopped = result.first_progress_s >= 0 && !client.is_running();
  return result;
}

// This benchmark's own executable, run again as a program of its own.
std::string own_executable() {
  char self[4096];
  const ssize_t size = ::readlink("/proc/self/exe", self, sizeof self - 1);
  return size > 0 ? std::string(self, static_cast<std::size_t>(size)) : std::string();
}

// This benchmark run again as a program of its own (--search-child) for the search of a program
// started after the flood began: none of the tickets this process holds, only those kept in
// `ticket_folder` when given.
Search_result search_in_new_program(std::uint16_t port, const std::string& ca, const std::string& identity,
                                    Steady::time_point until, const std::string& ticket_folder = {}) {
  const std::string self = own_executable();
  if (self.empty()) return {};
  const auto seconds = std::max<long long>(1, std::chrono::duration_cast<std::chrono::seconds>(until - Steady::now()).count());
  std::vector<std::string> arguments{"--search-child", std::to_string(port), ca, identity, std::to_string(seconds)};
  if (!ticket_folder.empty()) arguments.push_back(ticket_folder);
  plx_test::Server_process child(self, arguments, true);
  child.wait_exit(std::chrono::seconds(seconds + 30));
  Search_result result;
  std::istringstream said(child.output());
  for (std::string word; said >> word;) {
    if (word == "first-front") said >> result.first_progress_s;
    if (word == "stopped") said >> result.stopped;
  }
  return result;
}

// PORT CA IDENTITY SECONDS [TICKET_FOLDER]
int search_child(char** arguments, int count) {
  hv::Global_io_service_guard io(true);
  const auto port = static_cast<std::uint16_t>(std::stoi(arguments[0]));
  const Search_result result =
      search_once(port, arguments[1], arguments[2], Steady::now() + std::chrono::seconds(std::stoi(arguments[3])),
                  count > 4 ? arguments[4] : "");
  std::printf("first-front %.3f\nstopped %d\n", result.first_progress_s, result.stopped ? 1 : 0);
  return 0;
}

// One hello from 127.0.0.1 through the program's own TLS set-up, as a program started again
// with the tickets kept in its settings folder (--hello-child PORT CA IDENTITY TICKET_FOLDER):
// "hello 1" when answered.
int hello_child(char** arguments) {
  const auto port = static_cast<std::uint16_t>(std::stoi(arguments[0]));
  plx_test::Protocol_client program(net::Peer_trust{arguments[1], {}, arguments[2], {}, arguments[3]});
  std::printf("hello %d\n", program.says_hello(port) ? 1 : 0);
  return 0;
}

// That hello in a program of its own: whether it was answered.
bool hello_in_new_program(std::uint16_t port, const std::string& ca, const std::string& identity,
                          const std::string& ticket_folder) {
  plx_test::Server_process child(own_executable(), {"--hello-child", std::to_string(port), ca, identity, ticket_folder},
                                 true);
  child.wait_exit(30s);
  return child.output().find("hello 1") != std::string::npos;
}

// ---- One flood ----

struct Row {
  std::string what;
  int served_hellos = 0;  // each second, from each address
  int served_ok = 0;
  double slowest_served = 0;
  int new_hellos = 0;
  int new_ok = 0;
  double slowest_new = 0;
  int counted_hellos = -1;  // from the flood's own address, without a ticket; -1: not counted
  int counted_ok = 0;
  double slowest_counted = 0;
  int second_hellos = -1;  // the second certificate's, with its ticket, beside replayers; -1: none
  int second_ok = 0;
  double slowest_second = 0;
  double first_progress_s = -1;
  bool search_stopped = false;
  double lines_per_s = 0;  // the server's own, after the first second
  std::size_t most_lines_in_a_second = 0;
  double idle_mib = 0;
  double peak_mib = 0;
  int peak_fds = 0;
  int peak_fds_one_address = 0;
  double connects_per_s = 0;
  double handshakes_per_s = -1;  // begun for the flood; -1: its peers send no ClientHello
  double processor_share = 0;  // of one processor, over the flood
  double processor_ms_per_handshake = -1;
};

Row flood(const Options& options, int number) {
  const Shape& flood_shape = shapes().at(static_cast<std::size_t>(number - 1));
  Row row;
  row.what = flood_shape.what;
  Server server(options);
  const int pid = server.process->pid();
  const auto& pki = plx_test::test_pki();
  // The measured client: under the certificate flood, the second certificate.
  const plx_test::Pem_identity& measured = flood_shape.certificate ? pki.self_signed_client : pki.client;
  const std::string& measured_file = flood_shape.certificate ? server.second_identity : server.identity;
  // At rest: after one search from the client's address, whose engine pools stay.
  {
    std::ostringstream quiet;
    // The program's run before the flood: where the shape restarts it, it keeps its ticket.
    net::Client client(quiet,
                       net::Peer_trust{server.ca, {}, measured_file, {}, flood_shape.kept_ticket ? server.settings : ""});
    auto settings = std::make_shared<evo::Original_settings>(evo::Original_settings::create_default(98, 3, false));
    client.set_original_settings(settings);
    client.start({{"127.0.0.1", server.port}}, 1, false, 0, 1);
    const auto began = Steady::now();
    while (client.collect_progress().evaluations == 0 && seconds_since(began) < 30) std::this_thread::sleep_for(50ms);
    client.stop();
    while (client.is_running() && seconds_since(began) < 40) std::this_thread::sleep_for(50ms);
  }
  for (const std::string& source : flood_shape.served_before)
    if (!hello(server.port, measured, source.c_str())) std::cerr << "no hello from " << source << " at rest\n";
  // Beside replayers the measured client's tickets are seen as it offers them; each is taken as
  // its holder's 8 times in all, its client's offer the first. Both clients hold a ticket before
  // the flood, and two of the measured client's are seen.
  plx_test::Ticket_hellos seen(7);
  plx_test::Returning_client watched(measured, &seen);
  plx_test::Protocol_client second_client(&pki.self_signed_client);
  if (flood_shape.replayers > 0)
    for (int i = 0; i < 3; ++i)
      if (!watched.says_hello(server.port, "127.0.0.1") || !second_client.says_hello(server.port))
        std::cerr << "no hello at rest\n";
  std::this_thread::sleep_for(1s);
  row.idle_mib = static_cast<double>(plx_test::resident_bytes(pid)) / (1 << 20);

  const auto began = Steady::now();
  const double processor_before = processor_seconds(pid);
  std::unique_ptr<plx_test::Ticket_harvest> harvest;
  std::unique_ptr<plx_test::Flood_peers> strangers;
  if (flood_shape.harvest) {
    harvest = std::make_unique<plx_test::Ticket_harvest>(server.port, pki.self_signed_client, "127.0.0.250");
    strangers = std::make_unique<plx_test::Flood_peers>(server.port, flood_shape.peers, flood_shape.sources,
                                                        [&harvest] { return harvest->next_hello(); });
  } else if (flood_shape.dribble_every.count() > 0) {
    strangers = std::make_unique<plx_test::Flood_peers>(
        server.port, flood_shape.peers, flood_shape.sources,
        plx_test::Dribble{plx_test::split_into_records(flood_shape.first_bytes, 16), flood_shape.dribble_every});
  } else if (flood_shape.late.count() > 0) {
    strangers = std::make_unique<plx_test::Flood_peers>(server.port, flood_shape.peers, flood_shape.sources,
                                                        plx_test::Late_handshake{&pki.other_ca_client, flood_shape.late});
  } else if (flood_shape.first_bytes.empty()) {
    strangers = std::make_unique<plx_test::Flood_peers>(server.port, flood_shape.peers, flood_shape.sources,
                                                        flood_shape.certificate ? &pki.client : nullptr,
                                                        flood_shape.reply);
  } else {
    strangers = std::make_unique<plx_test::Flood_peers>(server.port, flood_shape.peers, flood_shape.sources,
                                                        flood_shape.first_bytes, flood_shape.reply);
  }
  std::unique_ptr<plx_test::Flood_peers> replayers;
  if (flood_shape.replayers > 0)
    replayers = std::make_unique<plx_test::Flood_peers>(
        server.port, flood_shape.replayers, plx_test::loopback_sources(20, flood_shape.replayers),
        [&seen] { return seen.next_hello(); }, plx_test::Peer_reply{plx_test::change_cipher_spec_record()});
  std::atomic<bool> over{false};

  // Once a second from the served address and from one never served (outside every flood's).
  auto probe = [&](const char* source, int& tried, int& answered, double& slowest, bool restarted = false,
                   std::chrono::milliseconds pace = 1s) {
    while (!over) {
      const auto began_hello = Steady::now();
      ++tried;
      if (restarted ? hello_in_new_program(server.port, server.ca, measured_file, server.settings)
                    : hello(server.port, measured, source))
        ++answered;
      slowest = std::max(slowest, seconds_since(began_hello));
      std::this_thread::sleep_until(began_hello + pace);
    }
  };
  // From the served address, the measured client offers the ticket the server gave it, as
  // net::Client does; from the address never served, it has none.
  // Beside replayers, the one whose tickets they see; and the second certificate's client there.
  plx_test::Protocol_client returning(&measured);
  std::thread served_prober([&] {
    while (!over) {
      const auto began_hello = Steady::now();
      ++row.served_hellos;
      if (flood_shape.replayers > 0 ? watched.says_hello(server.port, "127.0.0.1") : returning.says_hello(server.port))
        ++row.served_ok;
      row.slowest_served = std::max(row.slowest_served, seconds_since(began_hello));
      std::this_thread::sleep_until(began_hello + 1s);
    }
  });
  std::thread second_prober;
  if (flood_shape.replayers > 0) {
    row.second_hellos = 0;
    second_prober = std::thread([&] {
      while (!over) {
        const auto began_hello = Steady::now();
        ++row.second_hellos;
        if (second_client.says_hello(server.port)) ++row.second_ok;
        row.slowest_second = std::max(row.slowest_second, seconds_since(began_hello));
        std::this_thread::sleep_until(began_hello + 1s);
      }
    });
  }
  std::thread new_prober([&] { probe("127.0.1.1", row.new_hellos, row.new_ok, row.slowest_new); });
  std::thread counted_prober;
  if (!flood_shape.counted_source.empty()) {
    row.counted_hellos = 0;
    counted_prober = std::thread([&] {
      probe(flood_shape.counted_source.c_str(), row.counted_hellos, row.counted_ok, row.slowest_counted,
            flood_shape.kept_ticket, flood_shape.counted_pace);
    });
  }

  std::thread searcher([&] {
    std::this_thread::sleep_for(std::chrono::seconds(std::min(5, options.seconds / 4)));
    const auto until = began + std::chrono::seconds(options.seconds);
    const Search_result result =
        flood_shape.fresh_program
            ? search_in_new_program(server.port, server.ca, measured_file, until,
                                    flood_shape.kept_ticket ? server.settings : "")
            : search_once(server.port, server.ca, measured_file, until);
    row.first_progress_s = result.first_progress_s;
    row.search_stopped = result.stopped;
  });

  // The server's own lines from the end of the flood's first second.
  std::this_thread::sleep_until(began + 1s);
  const std::size_t first_second_end = server.process->output().size();
  std::size_t lines_then = 0;
  auto second = Steady::now();
  int looks = 0;
  while (seconds_since(began) < options.seconds) {
    row.peak_mib = std::max(row.peak_mib, static_cast<double>(plx_test::resident_bytes(pid)) / (1 << 20));
    row.peak_fds = std::max(row.peak_fds, server.process->descriptor_count());
    if (looks++ % 5 == 0) row.peak_fds_one_address = std::max(row.peak_fds_one_address, most_descriptors_of_one_address(pid));
    if (Steady::now() - second >= 1s) {
      const std::size_t lines_now = plx_test::own_lines(server.process->output(), first_second_end);
      row.most_lines_in_a_second = std::max(row.most_lines_in_a_second, lines_now - lines_then);
      lines_then = lines_now;
      second = Steady::now();
    }
    std::this_thread::sleep_for(100ms);
  }
  const double elapsed = seconds_since(began);
  row.connects_per_s = static_cast<double>(strangers->connects.load()) / elapsed;
  const double processor = processor_seconds(pid) - processor_before;
  row.processor_share = processor / elapsed;
  if (flood_shape.first_bytes.size() > 1 || flood_shape.harvest || flood_shape.late.count() > 0) {
    const auto handshakes = static_cast<double>(strangers->answered.load());
    row.handshakes_per_s = handshakes / elapsed;
    if (handshakes > 0) row.processor_ms_per_handshake = 1000 * processor / handshakes;
  }
  row.lines_per_s =
      static_cast<double>(plx_test::own_lines(server.process->output(), first_second_end)) / (elapsed - 1);
  over = true;
  served_prober.join();
  new_prober.join();
  if (counted_prober.joinable()) counted_prober.join();
  if (second_prober.joinable()) second_prober.join();
  searcher.join();
  replayers.reset();
  strangers.reset();
  if (harvest) row.what += " (" + std::to_string(harvest->harvested.load()) + " tickets harvested)";
  return row;
}

// ---- Bombs ----

void bombs(const Options& options) {
  struct Bomb {
    const char* what;
    std::string frame;
  };
  auto settings_frame = [](const std::string& block) {
    std::string frame(8, '\0');
    net::put_u32(frame.data(), net::command::settings);
    net::put_u32(frame.data() + 4, static_cast<std::uint32_t>(block.size()));
    return frame + block;
  };
  const std::vector<Bomb> kinds = {
      {"10 MB announcing 1 GiB", settings_frame(plx_test::zero_bomb(10u << 20, 1u << 30))},
      // Just within the default cap, and small: it inflates until it passes what it announced.
      {"0.6 MB announcing 128 MiB", settings_frame(plx_test::zero_bomb(600u << 10, 128u << 20))},
  };
  Server server(options);
  const int pid = server.process->pid();
  if (!hello(server.port, plx_test::test_pki().client, "127.0.0.1")) std::cerr << "no hello at rest\n";
  std::this_thread::sleep_for(1s);
  const double idle = static_cast<double>(plx_test::resident_bytes(pid)) / (1 << 20);
  std::printf("| bomb | at once | at rest MiB | peak so far MiB | above rest MiB | seconds until every answer |\n"
              "|---|---|---|---|---|---|\n");
  int next_source = 100;
  for (const Bomb& bomb : kinds)
    for (int count : {1, 6}) {
      const auto began = Steady::now();
      std::vector<std::thread> senders;
      for (int i = 0; i < count; ++i)
        senders.emplace_back([&, source = "127.0.0." + std::to_string(next_source++)] {
          plx_test::Raw_client client(server.port, plx_test::Raw_client::Layer::tls, &plx_test::test_pki().client,
                                      source.c_str());
          if (!client.greet() || !client.write(bomb.frame)) std::cerr << "a bomb was not sent\n";
          // The answer's frame length: the server answered (or closed).
          client.read_word(120s);
        });
      for (std::thread& sender : senders) sender.join();
      const double took = seconds_since(began);
      const double peak = static_cast<double>(plx_test::peak_resident_bytes(pid)) / (1 << 20);
      std::printf("| %s | %d | %.0f | %.0f | %.0f | %.1f |\n", bomb.what, count, idle, peak, peak - idle, took);
      std::fflush(stdout);
    }
  // What it keeps: a minute after the last run.
  std::this_thread::sleep_for(60s);
  const double after = static_cast<double>(plx_test::resident_bytes(pid)) / (1 << 20);
  std::printf("\nAt rest %.0f MiB; a minute after the last run %.0f MiB (%+.0f MiB)\n", idle, after, after - idle);
}

// ---- The grid ----

// What a grid's flood peers do at each connect.
struct Grid_kind {
  const char* what;
  // Whether nothing at the door tells the flood's address's client without a ticket from its
  // peers (they send a whole ClientHello and stay into their handshake, as it does).
  bool like_a_client;
  std::function<std::unique_ptr<plx_test::Flood_peers>(std::uint16_t, int, const std::vector<std::string>&)> make;
};

const std::vector<Grid_kind>& grid_kinds() {
  static const std::vector<Grid_kind> kinds = [] {
    using plx_test::Flood_peers;
    using plx_test::Peer_plan;
    const std::string hello = plx_test::client_hello_bytes();
    // A ClientHello begun and not finished: the server writes nothing before its peer goes.
    const std::string begun = hello.substr(0, hello.size() / 2);
    auto planned = [](std::vector<Peer_plan> plans) {
      return [plans](std::uint16_t port, int peers, const std::vector<std::string>& sources) {
        return std::make_unique<Flood_peers>(port, peers, sources, plans);
      };
    };
    auto closed_after_flight = [&](std::chrono::milliseconds after) {
      return planned({{hello, plx_test::close_after(after)}});
    };
    const Peer_plan silent{};
    const Peer_plan at_once{hello, plx_test::close_after_sent(0ms)};
    const Peer_plan before_flight{begun, plx_test::close_after_sent(0ms)};
    const Peer_plan within_stall{hello, plx_test::close_after(450ms)};
    std::vector<Grid_kind> all{
        {"send nothing (plain TCP)", false,
         [](std::uint16_t port, int peers, const std::vector<std::string>& sources) {
           return std::make_unique<Flood_peers>(port, peers, sources, static_cast<const plx_test::Pem_identity*>(nullptr));
         }},
        {"ClientHello, close at once", false, planned({at_once})},
        {"half a ClientHello, close before the flight", false, planned({before_flight})},
        {"ClientHello, close 0.1 s after the flight", true, closed_after_flight(100ms)},
        {"ClientHello, close 0.3 s after the flight", true, closed_after_flight(300ms)},
        {"ClientHello, close 0.45 s after the flight", true, closed_after_flight(450ms)},
        {"ClientHello, close 0.49 s after the flight", true, closed_after_flight(490ms)},
        {"ClientHello, close 0.56 s after the flight", true, closed_after_flight(560ms)},
        {"ClientHello dribbled in 16 records, one every 0.4 s", true,
         [hello](std::uint16_t port, int peers, const std::vector<std::string>& sources) {
           return std::make_unique<Flood_peers>(port, peers, sources,
                                                plx_test::Dribble{plx_test::split_into_records(hello, 16), 400ms});
         }},
        {"alternate: nothing / close at once / before the flight / 0.45 s after it", true,
         planned({silent, at_once, before_flight, within_stall})},
    };
    return all;
  }();
  return kinds;
}

struct Grid_cell {
  std::string what;
  const Grid_kind* kind;
  int peers;
  std::vector<std::string> sources;
  // The address whose clients are counted; "": newcomers, each hello from an address never
  // seen before.
  std::string counted;
  std::vector<std::string> served_before;  // a hello from each at rest
  int share;                               // --max-startups-per-source; 0: the default
  // What the counted client without a ticket should get: at least this share of its hellos
  // answered (-1: nothing to expect, as nothing at the door tells it from the flood), within
  // 1 s when `within_second`; the program's client with its kept ticket 80 % in every cell.
  int client_target;
  bool within_second = false;
};

std::vector<Grid_cell> grid_cells() {
  const std::vector<Grid_kind>& kinds = grid_kinds();
  std::vector<Grid_cell> cells;
  const std::string never_served = "127.0.3.1";
  const std::string served = "127.0.0.1";
  auto client_target = [](const Grid_kind& kind) { return kind.like_a_client ? -1 : 80; };
  for (const int peers : {1, 4, 5, 8, 16, 64, 128})
    for (const bool is_served : {false, true})
      for (const Grid_kind& kind : kinds) {
        const std::string& address = is_served ? served : never_served;
        cells.push_back({std::to_string(peers) + (is_served ? " from the served address" : " from a never-served address") +
                             ", " + kind.what,
                         &kind, peers, {address}, address, {}, 0, client_target(kind)});
      }
  const std::vector<std::string> two = {"127.0.0.2", "127.0.0.3"};
  const std::vector<std::string> others = plx_test::loopback_sources(2, 199);
  for (const Grid_kind& kind : kinds) {
    cells.push_back({"300 from the served address, " + std::string(kind.what), &kind, 300, {served}, served, {}, 0,
                     client_target(kind)});
    cells.push_back({"300 from 2 addresses, 127.0.0.2 served before, " + std::string(kind.what), &kind, 300, two,
                     "127.0.0.2", {"127.0.0.2"}, 0, 80, true});
    cells.push_back({"300 from 199 addresses, 127.0.0.2 served before, " + std::string(kind.what), &kind, 300, others,
                     "127.0.0.2", {"127.0.0.2"}, 0, 80, true});
  }
  for (const int share : {1, 2})
    for (const Grid_kind& kind : kinds) {
      const std::string flag = "share " + std::to_string(share) + ": ";
      cells.push_back({flag + std::to_string(share + 1) + " from a never-served address, " + kind.what, &kind,
                       share + 1, {never_served}, never_served, {}, share, client_target(kind)});
      cells.push_back({flag + "8 from the served address, " + std::string(kind.what), &kind, 8, {served}, served, {},
                       share, client_target(kind)});
    }
  // Silent peers across many addresses leave every kind of client served; stallers one to an
  // address (a small botnet, one IPv6 /48) leave newcomers a share in proportion.
  cells.push_back({"1000 from 199 addresses, 127.0.0.2 served before, send nothing (plain TCP)", &kinds[0], 1000,
                   others, "127.0.0.2", {"127.0.0.2"}, 0, 100});
  static const Grid_kind stallers{
      "ClientHello and stall", true, [](std::uint16_t port, int peers, const std::vector<std::string>& sources) {
        return std::make_unique<plx_test::Flood_peers>(port, peers, sources, plx_test::client_hello_bytes());
      }};
  cells.push_back({"1000 from 1000 addresses, one each, ClientHello and stall; newcomers from never-served addresses",
                   &stallers, 1000, plx_test::loopback_sources(8 << 8, 1000), "", {}, 0, -1});
  return cells;
}

struct Grid_row {
  int client_ok = 0, client_tried = 0, client_within = 0;
  int kept_ok = 0, kept_tried = 0, kept_within = 0;
  int outsider_ok = 0, outsider_tried = 0, outsider_within = 0;
  double connects_per_s = 0;
  double handshakes_per_s = 0;
  double processor_share = 0;
  int exit_status = -1;  // the server's, when it ended during the cell
};

Grid_row grid_cell(const Options& options, const Grid_cell& cell) {
  Grid_row row;
  std::vector<std::string> extra;
  if (cell.share > 0) extra = {"--max-startups-per-source", std::to_string(cell.share)};
  Server server(options, extra);
  const int pid = server.process->pid();
  const auto& pki = plx_test::test_pki();
  // The counted client without a ticket: a fresh TLS context at each hello offers none.
  asio::ssl::context plain(asio::ssl::context::tls_client);
  plain.use_certificate(asio::buffer(pki.client.certificate), asio::ssl::context::pem);
  plain.use_private_key(asio::buffer(pki.client.private_key), asio::ssl::context::pem);
  plain.set_verify_mode(asio::ssl::verify_none);
  auto no_ticket = [](net::Tls_stream&) {};
  // The program's own client, which kept the ticket its run before the flood was given.
  net::Client_tls_context program(net::Peer_trust{server.ca, {}, server.identity, {}, server.settings});
  auto kept_ticket = [&](net::Tls_stream& stream) { program.prepare(stream, "127.0.0.1", server.port); };
  constexpr auto limit = 2s;
  if (!plx_test::hello_within(program.context(), kept_ticket, server.port, "127.0.0.1", limit).answered)
    std::cerr << "no hello from the program at rest\n";
  for (const std::string& source : cell.served_before)
    if (!hello(server.port, pki.client, source.c_str())) std::cerr << "no hello from " << source << " at rest\n";

  const auto began = Steady::now();
  const double processor_before = processor_seconds(pid);
  std::unique_ptr<plx_test::Flood_peers> flood = cell.kind->make(server.port, cell.peers, cell.sources);
  std::this_thread::sleep_for(500ms);  // the flood at its pace
  std::mutex counting;
  std::vector<std::thread> hellos;
  auto count = [&](int& ok, int& tried, int& within, asio::ssl::context& context,
                   std::function<void(net::Tls_stream&)> prepare, std::string source) {
    hellos.emplace_back([&, prepare = std::move(prepare), source = std::move(source)] {
      const plx_test::Timed_hello said = plx_test::hello_within(context, prepare, server.port, source, limit);
      std::lock_guard lock(counting);
      ++tried;
      if (said.answered) ++ok;
      if (said.answered && said.seconds <= 1) ++within;
    });
  };
  const auto window = std::chrono::milliseconds(static_cast<long long>(1000 * options.cell_seconds));
  const auto window_began = Steady::now();
  for (int i = 0; Steady::now() - window_began < window; ++i) {
    const auto next = Steady::now() + 200ms;
    // Newcomers each come from an address never seen before, one hello each.
    auto fresh = [i](int block) { return plx_test::loopback_sources((block << 8) + 1 + i, 1).front(); };
    const std::string counted = cell.counted.empty() ? fresh(200) : cell.counted;
    const std::string returning = cell.counted.empty() ? fresh(201) : cell.counted;
    count(row.client_ok, row.client_tried, row.client_within, plain, no_ticket, counted);
    count(row.kept_ok, row.kept_tried, row.kept_within, program.context(), kept_ticket, returning);
    count(row.outsider_ok, row.outsider_tried, row.outsider_within, plain, no_ticket, "127.0.1.1");
    std::this_thread::sleep_until(next);
  }
  for (std::thread& thread : hellos) thread.join();
  const double elapsed = seconds_since(began);
  row.processor_share = (processor_seconds(pid) - processor_before) / elapsed;
  row.connects_per_s = static_cast<double>(flood->connects.load()) / elapsed;
  row.handshakes_per_s = static_cast<double>(flood->answered.load()) / elapsed;
  flood.reset();
  row.exit_status = server.process->wait_exit(0ms);
  if (row.exit_status < 0) server.process->stop(SIGKILL, 10s);
  if (options.server_lines) std::cerr << "---- " << cell.what << "\n" << server.process->output();
  return row;
}

std::string uptime() {
  std::string text;
  if (std::FILE* out = ::popen("uptime", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, out) != nullptr) text += line;
    ::pclose(out);
  }
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

void grid(const Options& options) {
  std::vector<Grid_cell> cells = grid_cells();
  std::erase_if(cells, [&](const Grid_cell& cell) { return cell.what.find(options.only) == std::string::npos; });
  const auto began = Steady::now();
  std::printf("Server %s, pinned to cores %s; %zu cells of %.1f s of hellos each (5 a second of each kind, 2 s "
              "allowed each), the flood running from 0.5 s before them to the last one's end.\n"
              "uptime at the start: %s\n\n",
              options.server.c_str(), options.cores.c_str(), cells.size(), options.cell_seconds, uptime().c_str());
  std::printf("| cell | target | the flood's address's client, no ticket: served/tried (within 1 s) "
              "| the program's client there, its ticket kept: served/tried (within 1 s) "
              "| a never-served address's client (127.0.1.1) | flood connects/s "
              "| flood handshakes/s (peers the server answered before they went) | server CPU, %% of one | met |\n"
              "|---|---|---|---|---|---|---|---|---|\n");
  std::fflush(stdout);
  int met_cells = 0;
  for (const Grid_cell& cell : cells) {
    const Grid_row r = grid_cell(options, cell);
    auto figure = [](int ok, int tried, int within) {
      char text[64];
      std::snprintf(text, sizeof text, "%d/%d (%d)", ok, tried, within);
      return std::string(text);
    };
    auto share = [](int ok, int tried) { return tried > 0 ? 100.0 * ok / tried : 0.0; };
    std::string target;
    bool met = true;
    if (cell.client_target >= 0) {
      target = "client ≥ " + std::to_string(cell.client_target) + " %" + (cell.within_second ? " within 1 s" : "");
      const int ok = cell.within_second ? r.client_within : r.client_ok;
      met = met && share(ok, r.client_tried) >= cell.client_target;
      if (cell.client_target == 100) met = met && share(r.outsider_ok, r.outsider_tried) >= 100;
    } else {
      target = "client: none";
    }
    target += "; kept ticket ≥ 80 %";
    met = met && share(r.kept_ok, r.kept_tried) >= 80;
    std::string verdict = met ? "yes" : "no";
    if (r.exit_status >= 0) {
      verdict = "no: the server ended (status " + std::to_string(r.exit_status) + ")";
      met = false;
    }
    if (met) ++met_cells;
    std::printf("| %s | %s | %s | %s | %s | %.0f | %.0f | %.0f | %s |\n", cell.what.c_str(), target.c_str(),
                figure(r.client_ok, r.client_tried, r.client_within).c_str(),
                figure(r.kept_ok, r.kept_tried, r.kept_within).c_str(),
                figure(r.outsider_ok, r.outsider_tried, r.outsider_within).c_str(), r.connects_per_s, r.handshakes_per_s,
                100 * r.processor_share, verdict.c_str());
    std::fflush(stdout);
  }
  std::printf("\n%d of %zu cells met their targets; the grid took %.1f min.\nuptime at the end: %s\n", met_cells,
              cells.size(), seconds_since(began) / 60, uptime().c_str());
}

int run(int argc, char** argv) {
  Options options;
  auto numbers = [](const std::string& text) {
    std::vector<int> values;
    std::istringstream in(text);
    for (std::string item; std::getline(in, item, ',');) values.push_back(std::stoi(item));
    return values;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::runtime_error("missing value after " + arg);
      return argv[++i];
    };
    if (arg == "--search-child" && i + 4 < argc) return search_child(argv + i + 1, argc - i - 1);
    if (arg == "--hello-child" && i + 4 < argc) return hello_child(argv + i + 1);
    if (arg == "--shapes") options.shapes = numbers(value());
    else if (arg == "--seconds") options.seconds = std::stoi(value());
    else if (arg == "--cores") options.cores = value();
    else if (arg == "--server") options.server = value();
    else if (arg == "--bombs") options.bombs = true;
    else if (arg == "--grid") options.grid = true;
    else if (arg == "--cell-seconds") options.cell_seconds = std::stod(value());
    else if (arg == "--only") options.only = value();
    else if (arg == "--server-lines") options.server_lines = true;
    else throw std::runtime_error("unknown argument " + arg);
  }
  for (const int number : options.shapes)
    if (number < 1 || number > static_cast<int>(shapes().size()))
      throw std::runtime_error("no shape " + std::to_string(number) + ": they are 1 to " + std::to_string(shapes().size()));
  if (options.shapes.empty())
    for (std::size_t i = 1; i <= shapes().size(); ++i) options.shapes.push_back(static_cast<int>(i));
  hv::Global_io_service_guard io(true);
  if (options.bombs) {
    bombs(options);
    return 0;
  }
  if (options.grid) {
    grid(options);
    return 0;
  }
  std::printf("| flood | hellos ok, served address (slowest s) | hellos ok, new address (slowest s) "
              "| hellos ok, the flood's address, no ticket unless kept (slowest s) "
              "| hellos ok, second certificate on the served address, its ticket (slowest s) "
              "| search: first front s | search stopped | own log lines/s after 1 s | most in 1 s "
              "| RSS at rest MiB | RSS peak MiB | fds peak | fds of one address, peak | flood connects/s "
              "| handshakes begun for the flood/s | server processor, %% of one | processor ms per handshake |\n"
              "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  std::fflush(stdout);
  auto or_dash = [](double value, const char* format) {
    if (value < 0) return std::string("-");
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return std::string(text);
  };
  for (int number : options.shapes) {
    const Row r = flood(options, number);
    auto hellos = [](int ok, int tried, double slowest) {
      if (tried < 0) return std::string("-");
      char text[64];
      std::snprintf(text, sizeof text, "%d/%d (%.0f %%, %.2f)", ok, tried, 100.0 * ok / std::max(1, tried), slowest);
      return std::string(text);
    };
    std::printf("| %s | %s | %s | %s | %s | %s | %s | %.2f | %zu | %.0f | %.0f | %d | %d | %.0f | %s | %.0f | %s |\n",
                r.what.c_str(), hellos(r.served_ok, r.served_hellos, r.slowest_served).c_str(),
                hellos(r.new_ok, r.new_hellos, r.slowest_new).c_str(),
                hellos(r.counted_ok, r.counted_hellos, r.slowest_counted).c_str(),
                hellos(r.second_ok, r.second_hellos, r.slowest_second).c_str(),
                or_dash(r.first_progress_s, "%.1f").c_str(), r.search_stopped ? "yes" : "no", r.lines_per_s, r.most_lines_in_a_second,
                r.idle_mib, r.peak_mib, r.peak_fds, r.peak_fds_one_address, r.connects_per_s,
                or_dash(r.handshakes_per_s, "%.0f").c_str(), 100 * r.processor_share,
                or_dash(r.processor_ms_per_handshake, "%.2f").c_str());
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "plx_server_flood: " << e.what() << std::endl;
    return 1;
  }
}
