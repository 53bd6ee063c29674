// The EC2 query client's replies end to end: an in-process HTTP peer answers every request
// with the input (status line, headers and body as they come), and the first byte chooses the
// operation whose reply reader runs on it.

#include "fuzz_support.hpp"

#include "http/ec2_client.hpp"
#include "utility/io_service.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <boost/property_tree/ptree.hpp>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using ptree = boost::property_tree::ptree;

// Answers each connection's request with the current reply, then closes it.
struct Peer {
  hv::Global_io_service_guard io_service{true};
  asio::io_context io;
  // Port 0 lets the system pick a free port, which the fuzz entry reads back through
  // local_endpoint(). The acceptor listens once constructed, so a client can connect before
  // serve() reaches accept.
  tcp::acceptor acceptor{io, {asio::ip::make_address("127.0.0.1"), 0}};
  std::mutex mutex;
  std::string reply;
  // Must stay the last member: members initialise in declaration order, and serve() uses the
  // acceptor, mutex and reply as soon as the thread starts.
  std::thread thread{[this] { serve(); }};

  void serve() {
    for (;;) {
      tcp::socket socket(io);
      boost::system::error_code error;
      acceptor.accept(socket, error);
      if (error) continue;
      asio::streambuf request;
      // Waits only for the blank line that ends the request headers. A failed read is not checked,
      // so the reply is still attempted.
      asio::read_until(socket, request, "\r\n\r\n", error);
      std::string answer;
      {
        // Copies the reply under the lock and writes it after release, so a slow client cannot
        // keep the fuzz entry from storing the next input.
        std::lock_guard<std::mutex> hold(mutex);
        answer = reply;
      }
      asio::write(socket, asio::buffer(answer), error);
      socket.shutdown(tcp::socket::shutdown_both, error);
      socket.close(error);
    }
  }
};

Peer& peer() {
  // Never deleted: serve() does not return, and destroying a std::thread that is still joinable
  // terminates the process.
  static Peer* p = new Peer;
  return *p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  Peer& p = peer();
  {
    std::lock_guard<std::mutex> hold(p.mutex);
    p.reply.assign(plx_fuzz::bytes(data + 1, size - 1));
  }
  const std::string host = "127.0.0.1:" + std::to_string(p.acceptor.local_endpoint().port());
  using hv::Ec2_client;
  std::vector<ptree> listed;
  std::string error;
  // A first byte of 10 gives 10 % 8 = 2, the active instances query; 7 and 15 both reach the
  // default, whose two calls get the same reply.
  switch (data[0] % 8) {
    case 0: (void)Ec2_client::verify_keys(host, "AKID", "secret", &error, false); break;
    case 1: (void)Ec2_client::describe_instances(host, "AKID", "secret", listed, &error, false); break;
    case 2:
      (void)Ec2_client::describe_active_instances(host, "AKID", "secret", "ami-1", "c5.large", listed, &error, false);
      break;
    case 3:
      (void)Ec2_client::run_instances(host, "AKID", "secret", "ami-1", "c5.large", 2, "group", listed, &error, false);
      break;
    case 4: (void)Ec2_client::terminate_instances(host, "AKID", "secret", {"i-1", "i-2"}, listed, &error, false); break;
    case 5: (void)Ec2_client::describe_security_groups(host, "AKID", "secret", "group", listed, &error, false); break;
    case 6: (void)Ec2_client::security_group_exists(host, "AKID", "secret", "group", &error, false); break;
    default:
      (void)Ec2_client::create_security_group(host, "AKID", "secret", "group", "a group", &error, false);
      (void)Ec2_client::authorize_security_group_ingress(host, "AKID", "secret", "group", "tcp", 443, 443, &error, false);
  }
  int pending = 0, running = 0;
  Ec2_client::count_instance_states(listed, pending, running);
  // With three instances listed, 2 pending and 1 running pass, while 2 and 2 abort. Operations
  // that do not take the list leave it empty, so both counts must then be 0.
  plx_fuzz::require(pending >= 0 && running >= 0 && static_cast<std::size_t>(pending + running) <= listed.size(),
                    "instance states count each listed instance at most once");
  return 0;
}
