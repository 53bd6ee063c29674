#pragma once
// A blocking peer for the server's tests, on a private I/O context in the test's own thread:
// plain TCP or TLS (with a client certificate when given), which writes exactly the bytes a
// test names and tells when the server closed the connection. The server is a real process,
// so what it does to this peer is what it does to any other.

#include "net/payload.hpp"
#include "net/protocol.hpp"
#include "support/test_pki.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>


#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace plx_test {

class Raw_client {
 public:
  enum class Layer { tcp, tls };

  // Connects to 127.0.0.1:port, from the loopback address `source` when given (another
  // address of 127.0.0.0/8 stands for another machine); with TLS, shakes hands presenting
  // `identity` when given, after `pause` (a client whose first bytes come late).
  // connected() tells whether that worked.
  Raw_client(std::uint16_t port, Layer layer, const Pem_identity* identity = nullptr, const char* source = nullptr,
             std::chrono::milliseconds pause = {})
      : context_(boost::asio::ssl::context::tls_client) {
    namespace asio = boost::asio;
    if (identity != nullptr) {
      context_.use_certificate(asio::buffer(identity->certificate), asio::ssl::context::pem);
      context_.use_private_key(asio::buffer(identity->private_key), asio::ssl::context::pem);
    }
    // The server's identity is not what these tests are about.
    context_.set_verify_mode(asio::ssl::verify_none);
    // A stream copies its context's certificate when it is made, so only now.
    stream_ = std::make_unique<Stream>(io_, context_);
    boost::system::error_code error;
    if (source != nullptr) {
      socket().open(asio::ip::tcp::v4(), error);
      if (!error) socket().bind({asio::ip::make_address(source), 0}, error);
      if (error) return;
    }
    socket().connect({asio::ip::make_address("127.0.0.1"), port}, error);
    if (error) return;
    tls_ = layer == Layer::tls;
    if (pause.count() > 0) std::this_thread::sleep_for(pause);
    if (tls_) {
      stream_->handshake(asio::ssl::stream_base::client, error);
      if (error) return;
    }
    connected_ = true;
  }

  bool connected() const { return connected_; }

  bool write(const std::string& bytes) {
    boost::system::error_code error;
    if (tls_) {
      boost::asio::write(*stream_, boost::asio::buffer(bytes), error);
    } else {
      boost::asio::write(socket(), boost::asio::buffer(bytes), error);
    }
    return !error;
  }
  bool write_word(std::uint32_t word) {
    char bytes[4];
    net::put_u32(bytes, word);
    return write(std::string(bytes, 4));
  }

  // The next word from the server, none when it closed (or sent nothing within `limit`).
  std::optional<std::uint32_t> read_word(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    char bytes[4];
    const auto [finished, error] = run_for(limit, [&](auto done) {
      if (tls_) {
        boost::asio::async_read(*stream_, boost::asio::buffer(bytes), done);
      } else {
        boost::asio::async_read(socket(), boost::asio::buffer(bytes), done);
      }
    });
    if (!finished || error) return std::nullopt;
    return net::get_u32(bytes);
  }

  // The hello exchange; true when the server answered it.
  bool greet() {
    return write_word(net::search_client_hello) && read_word() == net::search_server_answer;
  }

  // Whether the server closed the connection within `limit` (reading and dropping anything it
  // sends on the way).
  bool closed_within(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char bytes[256];
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      const auto [finished, error] = run_for(left, [&](auto done) {
        if (tls_) {
          stream_->async_read_some(boost::asio::buffer(bytes), done);
        } else {
          socket().async_read_some(boost::asio::buffer(bytes), done);
        }
      });
      if (!finished) return false;
      if (error) return true;
    }
  }

  void close() {
    boost::system::error_code ignored;
    socket().close(ignored);
  }
  // Ends both directions but keeps the descriptor, so that a write another thread still makes
  // on it returns; close only once that thread is done (closing under it is a race on the
  // descriptor, which may meanwhile be another file's).
  void shut_down() {
    boost::system::error_code ignored;
    socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
  }

 private:
  boost::asio::ip::tcp::socket& socket() { return stream_->next_layer(); }

  // Starts one operation on the private context and runs it for at most `limit`: (whether it
  // finished, its error). One that did not finish is cancelled.
  template <class Start>
  std::pair<bool, boost::system::error_code> run_for(std::chrono::milliseconds limit, Start start) {
    bool finished = false;
    boost::system::error_code result;
    start([&](const boost::system::error_code& error, std::size_t) {
      finished = true;
      result = error;
    });
    io_.restart();
    io_.run_for(limit);
    if (!finished) {
      boost::system::error_code ignored;
      socket().cancel(ignored);
      io_.restart();
      io_.run();
      return {false, result};
    }
    return {true, result};
  }

  boost::asio::io_context io_;
  boost::asio::ssl::context context_;
  using Stream = boost::asio::ssl::stream<boost::asio::ip::tcp::socket>;
  std::unique_ptr<Stream> stream_;
  bool tls_ = false;
  bool connected_ = false;
};

// One hello from the loopback address `source` within `limit`, its TLS set up by `prepare`
// (the program's own, say): whether the server answered it, and how long that took.
struct Timed_hello {
  bool answered = false;
  double seconds = 0;
};

inline Timed_hello hello_within(boost::asio::ssl::context& context,
                                const std::function<void(boost::asio::ssl::stream<boost::asio::ip::tcp::socket>&)>& prepare,
                                std::uint16_t port, const std::string& source, std::chrono::milliseconds limit) {
  namespace asio = boost::asio;
  using boost::system::error_code;
  const auto began = std::chrono::steady_clock::now();
  Timed_hello result;
  asio::io_context io;
  asio::ssl::stream<asio::ip::tcp::socket> stream(io, context);
  error_code error;
  asio::ip::tcp::socket& socket = stream.next_layer();
  socket.open(asio::ip::tcp::v4(), error);
  if (!error) socket.bind({asio::ip::make_address(source), 0}, error);
  if (error) return result;
  prepare(stream);
  char word[4];
  net::put_u32(word, net::search_client_hello);
  socket.async_connect({asio::ip::make_address("127.0.0.1"), port}, [&](const error_code& e) {
    if (e) return;
    stream.async_handshake(asio::ssl::stream_base::client, [&](const error_code& e) {
      if (e) return;
      asio::async_write(stream, asio::buffer(word), [&](const error_code& e, std::size_t) {
        if (e) return;
        asio::async_read(stream, asio::buffer(word), [&](const error_code& e, std::size_t) {
          result.answered = !e && net::get_u32(word) == net::search_server_answer;
          result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        });
      });
    });
  });
  io.run_for(limit);
  if (!io.stopped()) {
    socket.close(error);
    io.restart();
    io.run();
  }
  return result;
}

// A blocking plain TCP socket from the loopback address `source` connected to
// 127.0.0.1:`port`; -1 when that failed.
inline int connected_socket(std::uint16_t port, const char* source) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in from{};
  from.sin_family = AF_INET;
  ::inet_pton(AF_INET, source, &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A field in kB of the process's /proc status, in bytes; 0 when it cannot be read.
inline std::uint64_t status_bytes(int pid, const char* format) {
  std::FILE* file = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  if (file == nullptr) return 0;
  char line[256];
  std::uint64_t kib = 0;
  while (std::fgets(line, sizeof line, file) != nullptr)
    if (std::sscanf(line, format, &kib) == 1) break;
  std::fclose(file);
  return kib * 1024;
}

// The server process's resident memory in bytes now, and the most it has had.
inline std::uint64_t resident_bytes(int pid) { return status_bytes(pid, "VmRSS: %lu kB"); }
inline std::uint64_t peak_resident_bytes(int pid) { return status_bytes(pid, "VmHWM: %lu kB"); }

}  // namespace plx_test
