// plexadyne-server under load: N clients at once, each with a client certificate, each
// starting a search and polling it every 400 ms as the program does, against the real server
// process on 127.0.0.1. Run it pinned, server and clients on the same 3 cores (the server
// inherits the mask):
//
//     taskset -c 0-2 build/bench/plx_bench --benchmark_filter=ServerLoad
//
// Counters: clients served (search started and polled), refused busy, lost (anything else:
// must be 0), the longest poll of a served client, the server's peak thread count, its idle,
// peak and after-run memory, and the time SIGTERM takes with every search slot running.

#include "evo/settings/search_progress.hpp"
#include "evo/settings/settings.hpp"
#include "evo/settings/settings_archive.hpp"
#include "net/connection.hpp"
#include "net/protocol.hpp"
#include "net/wire_records.hpp"
#include "support/server_process.hpp"
#include "support/test_pki.hpp"
#include "utility/archive_io.hpp"

#include <benchmark/benchmark.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
using Steady = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Drives a real server process with many simultaneous protocol clients and reports how they fared
// beside the server's threads, memory and shutdown time. The benchmark thread starts the clients
// and then only watches them through atomics and posted flags, while a small thread pool runs
// their callbacks. Each client moves its outcome from pending to served, busy or lost, and the
// benchmark waits on those outcomes before it samples or counts. The phases depend on their order:
// a warm-up sets the idle baseline, the measured run follows, and a last run is cut short by
// SIGTERM.
enum class Outcome { pending, served, busy, lost };

// The clients' own I/O: each stands for a desktop of its own, so their handshakes must not
// queue behind one another on one thread, or the poll times would measure this process.
class Client_threads {
 public:
  // The work guard keeps run() from returning while no client has posted anything yet; without it
  // the threads could end before the first start().
  explicit Client_threads(int count) : work_(asio::make_work_guard(io_)) {
    for (int i = 0; i < count; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  // stop() makes run() return even with handlers still queued, and the joins come before the
  // members are destroyed, so no thread is left using io_.
  ~Client_threads() {
    work_.reset();
    io_.stop();
    for (std::thread& thread : threads_) thread.join();
  }
  asio::io_context& io() { return io_; }

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
};

// One client of the protocol, on a strand of the clients' I/O: hello, settings, hosts, then a
// poll every 400 ms until told to finish.
class Load_client : public net::Connection {
 public:
  // The constructor is private so that each client is owned by a shared_ptr from the start, which
  // shared_from_this() in self() requires.
  static std::shared_ptr<Load_client> create(asio::io_context& io, net::Client_tls_context& tls, std::uint16_t port,
                                             const std::string& settings, const std::string& hosts) {
    return std::shared_ptr<Load_client>(new Load_client(io, tls, port, settings, hosts));
  }

  // Returns at once: connecting happens on the client's strand. Each callback captures self, which
  // keeps the client alive while an operation is pending.
  void start() {
    asio::post(executor(), [self = self()] {
      std::lock_guard lock(self->connection_mutex());
      self->stream().next_layer().async_connect(
          {asio::ip::make_address("127.0.0.1"), self->port_}, [self](const boost::system::error_code& error) {
            std::lock_guard lock(self->connection_mutex());
            if (error) {
              self->lose();
              return;
            }
            self->tls_.prepare(self->stream(), "127.0.0.1");
            self->stream().async_handshake(asio::ssl::stream_base::client,
                                           [self](const boost::system::error_code& e) {
                                             self->on_handshake(e, [self] { self->hello(); });
                                           });
          });
    });
  }

  // Ends a served client's polling with the close command.
  void finish() {
    // Only raises the flag. The close command goes out at the next poll(), so a client resting
    // between polls takes up to 400 ms to react.
    asio::post(executor(), [self = self()] {
      std::lock_guard lock(self->connection_mutex());
      self->finishing_ = true;
    });
  }

  // A drop before finish() turns even a served client into a lost one; a refused client stays
  // busy. done is set last, so whoever sees it true also sees the final outcome.
  void on_disconnect(bool /*was_open*/) override {
    timer_.cancel();
    if (!finishing_ && outcome != Outcome::busy) outcome = Outcome::lost;
    done = true;
  }

  // Written by callbacks on the I/O threads and read by the benchmark thread without the
  // connection mutex, hence atomic.
  std::atomic<Outcome> outcome{Outcome::pending};
  std::atomic<bool> done{false};
  std::atomic<long> longest_poll_us{0};
  std::atomic<int> polls{0};

 private:
  Load_client(asio::io_context& io, net::Client_tls_context& tls, std::uint16_t port, const std::string& settings,
              const std::string& hosts)
      : Connection(asio::make_strand(io), tls.context(), log_), tls_(tls), port_(port), settings_(settings),
        hosts_(hosts), timer_(executor()) {}

  std::shared_ptr<Load_client> self() { return std::static_pointer_cast<Load_client>(shared_from_this()); }

  void lose() {
    outcome = Outcome::lost;
    close();
  }

  // Each step starts only when the reply to the one before has arrived. An accepted start leaves
  // the outcome pending; the first progress reply with evaluations makes it served.
  void hello() {
    write_command(net::search_client_hello, [self = self()] {
      self->read_command([self](std::uint32_t word) {
        if (word != net::search_server_answer) return self->lose();
        self->send(net::command::settings, self->settings_, [self](const net::Error_code& reply) {
          if (reply.error) return self->lose();
          self->send(net::command::hosts, self->hosts_, [self](const net::Error_code& started) {
            // Busy is recognised only here, in the reply to the hosts; an error in reply to the
            // settings counts as lost.
            if (started.error) {
              if (!net::is_server_busy_message(started.message)) return self->lose();
              // Set before the close, so that on_disconnect() finds busy and does not record a
              // loss.
              self->outcome = Outcome::busy;
              self->write_command(net::command::close, [self] { self->close(); });
              return;
            }
            self->poll();
          });
        });
      });
    });
  }

  template <class Next>
  void send(std::uint32_t word, const std::string& archive, Next next) {
    std::ostringstream text(archive);
    // A string stream opened on existing text writes from position 0; moving to the end makes
    // later output follow the archive instead of overwriting it.
    text.seekp(0, std::ios::end);
    write_command_object(word, text, [self = self(), next] {
      self->read_object<net::Error_code>([next](net::Error_code reply) { next(reply); });
    });
  }

  void poll() {
    // Checked before a request is written, so the close command never overtakes a progress request
    // that still awaits its reply.
    if (finishing_) {
      write_command(net::command::close, [self = self()] { self->close(); });
      return;
    }
    const auto asked = Steady::now();
    write_command(net::command::progress, [self = self(), asked] {
      self->read_object<evo::Search_progress>([self, asked](evo::Search_progress progress) {
        // Covers the whole exchange, from before the request is written until the progress record
        // has been read.
        const long took = std::chrono::duration_cast<std::chrono::microseconds>(Steady::now() - asked).count();
        if (took > self->longest_poll_us) self->longest_poll_us = took;
        if (progress.evaluations > 0) self->outcome = Outcome::served;
        ++self->polls;
        // The pause starts at the reply, not at the request: a poll that takes 50 ms puts the next
        // request 450 ms after this one.
        self->timer_.expires_after(400ms);
        self->timer_.async_wait([self](const boost::system::error_code& e) {
          std::lock_guard lock(self->connection_mutex());
          // A cancelled wait arrives with an error and ends the chain of polls.
          if (!e) self->poll();
        });
      });
    });
  }

  std::ostringstream log_;
  net::Client_tls_context& tls_;
  std::uint16_t port_;
  std::string settings_;
  std::string hosts_;
  asio::steady_timer timer_;
  bool finishing_ = false;
};

// For "VmRSS" the pattern becomes "VmRSS: %lu kB", whose blank also matches the tab and padding in
// the file. Returns 0 when the process is gone or the field is absent.
std::uint64_t status_kib(int pid, const char* field) {
  std::FILE* file = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  if (file == nullptr) return 0;
  char line[256];
  std::uint64_t kib = 0;
  const std::string pattern = std::string(field) + ": %lu kB";
  while (std::fgets(line, sizeof line, file) != nullptr)
    if (std::sscanf(line, pattern.c_str(), &kib) == 1) break;
  std::fclose(file);
  return kib;
}

// Tests the condition before the deadline, so one that already holds succeeds at once. Returns
// false on a timeout.
template <class Condition>
bool wait_until(Condition condition, std::chrono::seconds limit) {
  const auto deadline = Steady::now() + limit;
  while (!condition()) {
    if (Steady::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Owns the clients past their disconnection, so their outcomes and poll times can still be read.
struct Run {
  std::vector<std::shared_ptr<Load_client>> clients;
  bool answered = false;
};

Run run_clients(asio::io_context& io, net::Client_tls_context& tls, std::uint16_t port, int count,
                const std::string& settings, const std::string& hosts) {
  Run run;
  for (int i = 0; i < count; ++i) {
    run.clients.push_back(Load_client::create(io, tls, port, settings, hosts));
    run.clients.back()->start();
  }
  // Every client has its answer: refused, or admitted and polling with progress.
  run.answered = wait_until(
      [&] {
        for (const auto& c : run.clients)
          if (c->outcome == Outcome::pending && !c->done) return false;
        return true;
      },
      120s);
  return run;
}

void finish_all(Run& run) {
  for (const auto& c : run.clients) c->finish();
  wait_until(
      [&] {
        for (const auto& c : run.clients)
          if (!c->done) return false;
        return true;
      },
      60s);
}

void server_load(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const auto& pki = plx_test::test_pki();
  plx_test::Pem_directory files;
  const std::string ca = files.write("ca.pem", pki.ca.certificate);
  const std::string identity = files.write("client.pem", pki.client.private_key + pki.client.certificate);
  net::Client_tls_context tls(net::Peer_trust{ca, {}, identity});
  // Declared after tls, so it is destroyed first: its threads are joined before the context the
  // clients refer to goes away.
  Client_threads clients(3);
  std::string settings;
  {
    std::ostringstream out;
    hv::save_text_archive(out, evo::Original_settings::create_default(98, 3, false));
    settings = out.str();
  }
  std::string hosts;
  {
    std::ostringstream out;
    net::save_hosts(out, {}, 0, 1);
    hosts = out.str();
  }

  // The per-source limits follow the client count: 10 clients give 10 and 64, 500 clients give 500
  // for both.
  for (auto _ : state) {
    // Every client comes from 127.0.0.1 at once: the address may have them all waiting.
    plx_test::Server_process server(PLX_SERVER_PATH, {"--workers", "1", "--client-ca", ca, "--max-startups-per-source",
                                                      std::to_string(count), "--max-startups-per-served-source",
                                                      std::to_string(std::max(count, 64))});
    // The engine's process-wide pools start with the first search: idle is the server after one.
    {
      Run warm = run_clients(clients.io(), tls, server.port(), 1, settings, hosts);
      wait_until([&] { return warm.clients[0]->polls > 1; }, 30s);
      finish_all(warm);
    }
    const int idle_threads = server.thread_count();
    wait_until([&] { return server.thread_count() <= idle_threads; }, 10s);
    std::this_thread::sleep_for(500ms);
    const std::uint64_t idle_kib = status_kib(server.pid(), "VmRSS");

    // The clock starts before the clients connect, so if their answers take 4 s, 6 s of sampling
    // remain.
    const auto began = Steady::now();
    Run run = run_clients(clients.io(), tls, server.port(), count, settings, hosts);
    int peak_threads = 0;
    // Ten seconds of polling, the server's threads sampled throughout.
    while (Steady::now() - began < 10s) {
      peak_threads = std::max(peak_threads, server.thread_count());
      std::this_thread::sleep_for(50ms);
    }
    finish_all(run);
    // VmHWM is the highest resident size since the process started, so it can be read after the
    // clients have finished; VmRSS is the current size.
    const std::uint64_t peak_kib = status_kib(server.pid(), "VmHWM");
    int served = 0, busy = 0, lost = 0;
    long longest_us = 0;
    for (const auto& c : run.clients) {
      // A client still pending here, with no progress ever reported, falls into the default and
      // counts as lost.
      switch (c->outcome.load()) {
        case Outcome::served: ++served; break;
        case Outcome::busy: ++busy; break;
        default: ++lost; break;
      }
      longest_us = std::max(longest_us, c->longest_poll_us.load());
    }
    run.clients.clear();
    wait_until([&] { return server.thread_count() <= idle_threads; }, 30s);
    std::this_thread::sleep_for(1s);
    const std::uint64_t after_kib = status_kib(server.pid(), "VmRSS");

    // Every slot running, then SIGTERM.
    Run full = run_clients(clients.io(), tls, server.port(), count, settings, hosts);
    // The earlier run tells how many searches fit: if 40 of 100 clients were served, this waits
    // for 40 to be running.
    wait_until(
        [&] {
          int running = 0;
          for (const auto& c : full.clients) running += c->outcome == Outcome::served;
          return running >= std::min(count, served);
        },
        30s);
    const auto signalled = Steady::now();
    // The clients are still polling when the signal is sent. The disconnections it causes do not
    // touch the lost counter, which was tallied from the earlier run.
    const int status = server.stop(SIGTERM, 60s);
    const double sigterm_s = std::chrono::duration<double>(Steady::now() - signalled).count();
    finish_all(full);

    state.counters["served"] = served;
    state.counters["refused_busy"] = busy;
    state.counters["lost"] = lost;
    state.counters["answered"] = run.answered;
    state.counters["longest_poll_ms"] = static_cast<double>(longest_us) / 1000.0;
    state.counters["idle_threads"] = idle_threads;
    state.counters["peak_threads"] = peak_threads;
    state.counters["idle_MB"] = static_cast<double>(idle_kib) / 1024.0;
    state.counters["peak_MB"] = static_cast<double>(peak_kib) / 1024.0;
    state.counters["after_MB"] = static_cast<double>(after_kib) / 1024.0;
    state.counters["sigterm_s"] = sigterm_s;
    state.counters["exit_status"] = status;
  }
}
// One iteration per client count: each pass starts its own server, lasts over ten seconds and
// assigns the counters instead of adding to them.
BENCHMARK(server_load)->Name("ServerLoad")->Arg(10)->Arg(100)->Arg(500)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
