// The search client end to end: for every input one net::Client_connection to an in-process
// TLS peer that sends the input as the server's whole side of the exchange (answer word,
// reply statuses, progress records) and reads what the client sends until it closes.

#include "fuzz_support.hpp"
#include "tls_exchange.hpp"

#include "net/client_connection.hpp"
#include "net/peer_trust.hpp"
#include "net/tls.hpp"
#include "support/line_settings.hpp"
#include "utility/io_service.hpp"
#include "utility/logger.hpp"

#include <chrono>
#include <thread>

namespace {

struct Peer {
  plx_fuzz::Discarding_stream log;
  hv::Global_io_service_guard io_service{true};
  plx_test::Pem_directory files;
  plx_fuzz::asio::io_context io;
  plx_fuzz::asio::ssl::context tls{plx_fuzz::asio::ssl::context::tls_server};
  plx_fuzz::tcp::acceptor acceptor{io, {plx_fuzz::asio::ip::make_address("127.0.0.1"), 0}};
  std::shared_ptr<net::Client_tls_context> client_tls;
  std::shared_ptr<evo::Original_settings> settings = plx_test::line_settings(16);

  Peer() {
    tls.use_certificate_chain(plx_fuzz::asio::buffer(plx_test::test_pki().server.certificate));
    tls.use_private_key(plx_fuzz::asio::buffer(plx_test::test_pki().server.private_key),
                        plx_fuzz::asio::ssl::context::pem);
    net::Peer_trust trust;
    trust.ca_file = files.write("ca.pem", plx_test::test_pki().ca.certificate);
    client_tls = std::make_shared<net::Client_tls_context>(trust);
  }
};

Peer& peer() {
  static Peer* p = new Peer;
  return *p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Peer& p = peer();
  auto client_log = std::make_shared<hv::Logger>(p.log, "");
  // A loss would try again after the retry pause: far beyond this exchange, so that each
  // input meets one connection. Progress is asked for again at once.
  net::Connection_timings timings;
  timings.retry = timings.retry_limit = std::chrono::hours(1);
  timings.poll = std::chrono::milliseconds(0);
  auto connection = net::Client_connection::create(p.client_tls, "127.0.0.1", p.acceptor.local_endpoint().port(),
                                                   {{"127.0.0.2", 1}}, p.settings, client_log, 1, 2, timings);
  connection->start();
  plx_fuzz::Tls stream(p.io, p.tls);
  // The fuzzer's timer signals interrupt a blocking accept; it is taken up again.
  boost::system::error_code accepted;
  do p.acceptor.accept(stream.next_layer(), accepted);
  while (accepted == boost::asio::error::interrupted);
  plx_fuzz::require(!accepted, "the client connects");
  plx_fuzz::Exchange exchange(stream, plx_fuzz::bytes(data, size));
  const plx_fuzz::Exchange_result result = exchange.run(p.io, plx_fuzz::asio::ssl::stream_base::server);
  plx_fuzz::require(result.handshake, "the client shakes hands");
  plx_fuzz::require(!result.timed_out, "the client ends the exchange when the server's side has ended");
  // As the owning client lets a connection go.
  connection->stop_requested = true;
  connection->closed = true;
  connection->close_log();
  connection->close();
  std::weak_ptr<net::Client_connection> gone = connection;
  connection.reset();
  const auto deadline = std::chrono::steady_clock::now() + plx_fuzz::exchange_limit;
  while (!gone.expired() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  plx_fuzz::require(gone.expired(), "a closed connection is let go");
  return 0;
}
