// plx_server_flood: plexadyne-server under a flood of strangers, as anyone who reaches its port
// can make one: plain TCP peers that open a connection, send nothing, and open it again as
// soon as the server closes it, from one source address or from several of 127.0.0.0/8.
// Meanwhile a client with an accepted certificate says hello once a second, and the program's
// own search client runs a whole search (started, progress with a front, stopped). The server
// runs pinned to its own cores (taskset), with its default options but the client check.
//
//     build/bench/plx_server_flood                      # 1000 and 600 peers, 1 and 50 sources, 45 s
//     build/bench/plx_server_flood --peers 1000 --sources 50 --seconds 20 --cores 0-2
//     build/bench/plx_server_flood --bombs              # the settings bombs instead
//     build/bench/plx_server_flood --server OTHER/plexadyne-server   # another build, to compare
//
// A row per flood: hellos that succeeded of those tried, the search (seconds to its first
// progress with a front; whether it stopped cleanly), the refusal lines the server wrote (in
// all, and the most in one second), the server's log rate, its resident memory (at rest before
// the flood, the most during it) and its open descriptors (the most), and the connections the
// flood made per second. With --bombs: the server's memory at rest and its peak so far while one,
// then six clients at once send deflate bombs as their settings: 10 MB announcing 1 GiB, then
// a small one announcing the default cap.

#include "evo/settings/search_progress.hpp"
#include "evo/settings/settings.hpp"
#include "net/client.hpp"
#include "net/payload.hpp"
#include "net/protocol.hpp"
#include "server/raw_client.hpp"
#include "support/server_process.hpp"
#include "support/zero_bomb.hpp"
#include "support/test_pki.hpp"
#include "utility/io_service.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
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
  std::vector<int> peers{1000, 600};
  std::vector<int> sources{1, 50};
  int seconds = 45;
  std::string cores = "0-2";
  std::string server = PLX_SERVER_PATH;
  bool bombs = false;
};

double seconds_since(Steady::time_point t) { return std::chrono::duration<double>(Steady::now() - t).count(); }

// ---- The flood ----

// Peers on their own I/O threads: connect from their source address, wait for the server to
// close (or reset), close, connect again at once. A failed connect tries again after 10 ms.
class Flood {
 public:
  Flood(std::uint16_t port, int peers, int sources) : port_(port) {
    for (int i = 0; i < peers; ++i) {
      // 127.0.0.2 onwards: 127.0.0.1 is the certificate client's.
      const auto source = asio::ip::address_v4(0x7F000002u + static_cast<unsigned>(i % sources));
      peers_.push_back(std::make_unique<Peer>(io_, source));
    }
    for (auto& peer : peers_) start(*peer);
    for (int i = 0; i < 3; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  ~Flood() {
    stopping_ = true;
    io_.stop();
    for (std::thread& thread : threads_) thread.join();
  }

  std::atomic<long long> connects{0};
  std::atomic<long long> failed_connects{0};

 private:
  struct Peer {
    Peer(asio::io_context& io, asio::ip::address_v4 from) : socket(io), timer(io), source(from) {}
    tcp::socket socket;
    asio::steady_timer timer;
    asio::ip::address_v4 source;
    char byte = 0;
  };

  void start(Peer& peer) {
    if (stopping_) return;
    boost::system::error_code error;
    peer.socket.close(error);
    peer.socket.open(tcp::v4(), error);
    // The port is picked at the connect, per destination: 1000 peers on one address fit.
    const int yes = 1;
    ::setsockopt(peer.socket.native_handle(), IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &yes, sizeof yes);
    peer.socket.bind({peer.source, 0}, error);
    peer.socket.async_connect({asio::ip::make_address_v4("127.0.0.1"), port_},
                              [this, &peer](const boost::system::error_code& e) {
                                if (stopping_) return;
                                if (e) {
                                  ++failed_connects;
                                  peer.timer.expires_after(10ms);
                                  peer.timer.async_wait([this, &peer](const boost::system::error_code&) { start(peer); });
                                  return;
                                }
                                ++connects;
                                peer.socket.async_read_some(asio::buffer(&peer.byte, 1),
                                                            [this, &peer](const boost::system::error_code&, std::size_t) {
                                                              start(peer);
                                                            });
                              });
  }

  std::uint16_t port_;
  asio::io_context io_;
  std::vector<std::unique_ptr<Peer>> peers_;
  std::vector<std::thread> threads_;
  std::atomic<bool> stopping_{false};
};

// ---- The server ----

std::uint16_t free_port() {
  asio::io_context io;
  tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  return acceptor.local_endpoint().port();
}

std::size_t refusal_lines(const std::string& output) {
  std::size_t count = 0;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);)
    if (line.find(" refused: ") != std::string::npos || line.find("> Refused ") != std::string::npos) ++count;
  return count;
}

struct Server {
  Server(const Options& options, const std::vector<std::string>& extra = {}) : port(free_port()) {
    const auto& pki = plx_test::test_pki();
    ca = files.write("ca.pem", pki.ca.certificate);
    identity = files.write("client.pem", pki.client.private_key + pki.client.certificate);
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
                                       ca};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    process = std::make_unique<plx_test::Server_process>("/usr/bin/taskset", arguments, true);
    if (!process->wait_for_output("Listening on", 20s)) throw std::runtime_error("no server: " + process->output());
  }

  plx_test::Pem_directory files;
  std::uint16_t port;
  std::string ca;
  std::string identity;
  std::unique_ptr<plx_test::Server_process> process;
};

// One hello with the accepted certificate, from 127.0.0.1.
bool hello(std::uint16_t port) {
  plx_test::Raw_client client(port, plx_test::Raw_client::Layer::tls, &plx_test::test_pki().client, "127.0.0.1");
  return client.connected() && client.write_word(net::search_client_hello) &&
         client.read_word(10s) == net::search_server_answer;
}

// ---- One flood ----

struct Row {
  int peers = 0;
  int sources = 0;
  int hellos = 0;
  int hellos_ok = 0;
  double first_progress_s = -1;
  bool search_stopped = false;
  std::size_t refusal_lines = 0;
  std::size_t most_refusal_lines_in_a_second = 0;
  double log_kib_per_s = 0;
  double idle_mib = 0;
  double peak_mib = 0;
  int idle_fds = 0;
  int peak_fds = 0;
  double connects_per_s = 0;
};

Row flood(const Options& options, int peers, int sources) {
  Row row;
  row.peers = peers;
  row.sources = sources;
  Server server(options);
  const int pid = server.process->pid();
  // At rest: after one search, whose engine pools stay.
  {
    std::ostringstream quiet;
    net::Client client(quiet, net::Peer_trust{server.ca, {}, server.identity});
    auto settings = std::make_shared<evo::Original_settings>(evo::Original_settings::create_default(98, 3, false));
    client.set_original_settings(settings);
    client.start({{"127.0.0.1", server.port}}, 1, false, 0, 1);
    const auto began = Steady::now();
    while (client.collect_progress().evaluations == 0 && seconds_since(began) < 30) std::this_thread::sleep_for(50ms);
    client.stop();
    while (client.is_running() && seconds_since(began) < 40) std::this_thread::sleep_for(50ms);
  }
  std::this_thread::sleep_for(1s);
  row.idle_mib = static_cast<double>(plx_test::resident_bytes(pid)) / (1 << 20);
  row.idle_fds = server.process->descriptor_count();
  const std::size_t log_before = server.process->output().size();

  std::size_t lines_then = refusal_lines(server.process->output());
  const auto began = Steady::now();
  auto strangers = std::make_unique<Flood>(server.port, peers, sources);
  std::atomic<bool> over{false};

  std::thread prober([&] {
    while (!over) {
      const auto tried = Steady::now();
      ++row.hellos;
      if (hello(server.port)) ++row.hellos_ok;
      std::this_thread::sleep_until(tried + 1s);
    }
  });

  std::thread searcher([&] {
    std::this_thread::sleep_for(std::chrono::seconds(std::min(5, options.seconds / 4)));
    std::ostringstream quiet;
    net::Client client(quiet, net::Peer_trust{server.ca, {}, server.identity});
    auto settings = std::make_shared<evo::Original_settings>(evo::Original_settings::create_default(98, 3, false));
    client.set_original_settings(settings);
    const auto started = Steady::now();
    client.start({{"127.0.0.1", server.port}}, 1, false, 0, 1);
    while (!over) {
      const evo::Search_progress p = client.collect_progress();
      if (p.evaluations > 0 && !p.tracker.validation_front().empty()) {
        row.first_progress_s = seconds_since(started);
        break;
      }
      std::this_thread::sleep_for(50ms);
    }
    // A few more seconds of polling, then the stop.
    std::this_thread::sleep_for(3s);
    client.stop();
    const auto stopping = Steady::now();
    while (client.is_running() && seconds_since(stopping) < 15) std::this_thread::sleep_for(50ms);
    row.search_stopped = row.first_progress_s >= 0 && !client.is_running();
  });

  auto second = Steady::now();
  while (seconds_since(began) < options.seconds) {
    row.peak_mib = std::max(row.peak_mib, static_cast<double>(plx_test::resident_bytes(pid)) / (1 << 20));
    row.peak_fds = std::max(row.peak_fds, server.process->descriptor_count());
    if (Steady::now() - second >= 1s) {
      const std::size_t lines_now = refusal_lines(server.process->output());
      row.most_refusal_lines_in_a_second = std::max(row.most_refusal_lines_in_a_second, lines_now - lines_then);
      lines_then = lines_now;
      second = Steady::now();
    }
    std::this_thread::sleep_for(100ms);
  }
  const double elapsed = seconds_since(began);
  row.connects_per_s = static_cast<double>(strangers->connects.load()) / elapsed;
  over = true;
  prober.join();
  searcher.join();
  strangers.reset();
  const std::string output = server.process->output();
  row.refusal_lines = refusal_lines(output);
  row.log_kib_per_s = static_cast<double>(output.size() - log_before) / 1024.0 / elapsed;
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
  if (!hello(server.port)) std::cerr << "no hello at rest\n";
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
    if (arg == "--peers") options.peers = numbers(value());
    else if (arg == "--sources") options.sources = numbers(value());
    else if (arg == "--seconds") options.seconds = std::stoi(value());
    else if (arg == "--cores") options.cores = value();
    else if (arg == "--server") options.server = value();
    else if (arg == "--bombs") options.bombs = true;
    else throw std::runtime_error("unknown argument " + arg);
  }
  hv::Global_io_service_guard io(true);
  if (options.bombs) {
    bombs(options);
    return 0;
  }
  std::printf("| peers | sources | hellos ok | search: first front s | search stopped | refusal lines | most in 1 s "
              "| log KiB/s | RSS at rest MiB | RSS peak MiB | fds at rest | fds peak | flood connects/s |\n"
              "|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  std::fflush(stdout);
  for (int peers : options.peers)
    for (int sources : options.sources) {
      const Row r = flood(options, peers, sources);
      std::printf("| %d | %d | %d/%d (%.0f %%) | %.1f | %s | %zu | %zu | %.1f | %.0f | %.0f | %d | %d | %.0f |\n",
                  r.peers, r.sources, r.hellos_ok, r.hellos, 100.0 * r.hellos_ok / std::max(1, r.hellos),
                  r.first_progress_s, r.search_stopped ? "yes" : "no", r.refusal_lines,
                  r.most_refusal_lines_in_a_second, r.log_kib_per_s, r.idle_mib, r.peak_mib, r.idle_fds, r.peak_fds,
                  r.connects_per_s);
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
