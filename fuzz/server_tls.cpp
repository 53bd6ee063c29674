// The search server end to end: an in-process server, and for every input one TLS connection
// from this process that sends the input as the client's whole side of the exchange (hello,
// frames, payload blocks) and reads the server's answers until the server closes.

#include "fuzz_support.hpp"
#include "tls_exchange.hpp"

#include "server/search_server.hpp"
#include "utility/io_service.hpp"

#include <chrono>
#include <thread>

namespace {

struct Server {
  plx_fuzz::Discarding_stream log;
  hv::Global_io_service_guard io{true};
  plx_test::Pem_directory files;
  std::unique_ptr<net::Search_server> server;

  Server() {
    net::Server_options options;
    options.certificate_file = files.write("server.pem", plx_test::test_pki().server.certificate);
    options.key_file = files.write("server.key", plx_test::test_pki().server.private_key);
    // The server serves only clients its authority signed; the fuzzer's client is one, so its
    // inputs reach the protocol past the handshake.
    options.client_ca_file = files.write("client-ca.pem", plx_test::test_pki().ca.certificate);
    options.workers = 1;
    server = std::make_unique<net::Search_server>(options, log);
    server->start();
  }
};

// Made once and never destroyed: the global I/O service and the server outlive every input.
Server& server() {
  static Server* s = new Server;
  return *s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Server& s = server();
  plx_fuzz::asio::io_context io;
  plx_fuzz::asio::ssl::context tls(plx_fuzz::asio::ssl::context::tls_client);
  tls.set_verify_mode(plx_fuzz::asio::ssl::verify_none);
  const plx_test::Pem_identity& client = plx_test::test_pki().client;
  tls.use_certificate_chain(plx_fuzz::asio::buffer(client.certificate));
  tls.use_private_key(plx_fuzz::asio::buffer(client.private_key), plx_fuzz::asio::ssl::context::pem);
  plx_fuzz::Tls stream(io, tls);
  const plx_fuzz::tcp::endpoint server_end{plx_fuzz::asio::ip::make_address("127.0.0.1"), s.server->port()};
  // The fuzzer's timer signals interrupt a blocking connect; it is made again.
  boost::system::error_code connected;
  do {
    stream.next_layer().close(connected);
    stream.next_layer().connect(server_end, connected);
  } while (connected == boost::asio::error::interrupted);
  plx_fuzz::require(!connected, "the server takes the connection");
  plx_fuzz::Exchange exchange(stream, plx_fuzz::bytes(data, size));
  const plx_fuzz::Exchange_result result = exchange.run(io, plx_fuzz::asio::ssl::stream_base::client);
  plx_fuzz::require(result.handshake, "the server shakes hands");
  plx_fuzz::require(!result.timed_out, "the server ends the exchange when the client's side has ended");
  // The server lets the connection and its search go before the next input comes.
  const auto deadline = std::chrono::steady_clock::now() + plx_fuzz::exchange_limit;
  while (s.server->open_connections() > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  plx_fuzz::require(s.server->open_connections() == 0, "the server releases a closed connection");
  return 0;
}
