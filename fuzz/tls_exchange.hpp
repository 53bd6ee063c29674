#pragma once
// The in-process TLS peers of the end-to-end targets. An exchange writes the fuzz input as the
// peer's whole side of the conversation, ends its sending half (the other side then reads the
// end of the stream after the last byte, and nothing is lost to a reset), and reads what the
// other side sends until that side closes. Reading and writing run at once, so that neither
// side can stall the other with a full buffer.

#include "support/test_pki.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <chrono>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

namespace plx_fuzz {

// Where the peers' log lines go: nowhere.
class Discarding_stream : public std::ostream {
 public:
  Discarding_stream() : std::ostream(&buffer_) {}

 private:
  struct Buffer : std::streambuf {
    int overflow(int c) override { return c; }
  } buffer_;
};

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Tls = asio::ssl::stream<tcp::socket>;

// How long one exchange may take before the peer gives up on the other side: far above what
// a sound exchange needs, also on a loaded machine under the sanitizers (a server closes a
// connection only once its search has stopped, which waits for the generation or refit under
// way), and below the time-out scripts/fuzz gives the slow targets, so that a side that never
// ends is a finding of its own (the checks after the exchange) rather than a hang.
inline constexpr std::chrono::seconds exchange_limit{60};

struct Exchange_result {
  bool handshake = false;
  bool timed_out = false;
  std::string received;
};

class Exchange {
 public:
  Exchange(Tls& stream, std::string_view input) : stream_(stream), input_(input) {}

  // Runs on `io` until both halves have ended.
  Exchange_result run(asio::io_context& io, asio::ssl::stream_base::handshake_type side) {
    asio::steady_timer limit(io, exchange_limit);
    limit.async_wait([this](const boost::system::error_code& error) {
      if (error) return;
      result_.timed_out = true;
      boost::system::error_code ignored;
      stream_.next_layer().close(ignored);
    });
    stream_.async_handshake(side, [this, &limit](const boost::system::error_code& error) {
      if (error) {
        limit.cancel();
        return;
      }
      result_.handshake = true;
      write();
      read(limit);
    });
    io.restart();
    io.run();
    return result_;
  }

 private:
  void write() {
    asio::async_write(stream_, asio::buffer(input_.data(), input_.size()),
                      [this](const boost::system::error_code&, std::size_t) {
                        boost::system::error_code ignored;
                        stream_.next_layer().shutdown(tcp::socket::shutdown_send, ignored);
                      });
  }
  void read(asio::steady_timer& limit) {
    stream_.async_read_some(asio::buffer(buffer_), [this, &limit](const boost::system::error_code& error,
                                                                   std::size_t n) {
      result_.received.append(buffer_.data(), n);
      if (error) {
        limit.cancel();
        return;
      }
      read(limit);
    });
  }

  Tls& stream_;
  std::string_view input_;
  std::array<char, 16384> buffer_{};
  Exchange_result result_;
};

}  // namespace plx_fuzz
