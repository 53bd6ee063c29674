#pragma once
// Shared pieces of the HTTP tests: a fixture that runs the global I/O service for each test,
// free and fixed loopback ports, and the reply shapes the scripted peer sends.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "support/scripted_peer.hpp"
#include "utility/io_service.hpp"

namespace plx_test {

class Http_test : public ::testing::Test {
protected:
  // First member, so destroyed after everything a test made on the service.
  std::unique_ptr<hv::Global_io_service_guard> io_service_ =
      std::make_unique<hv::Global_io_service_guard>(true);
};

// Binds 127.0.0.1:port with SO_REUSEADDR (0: any port); returns the descriptor and the bound
// port, or -1 when the port cannot be bound.
inline int bind_loopback(std::uint16_t port, std::uint16_t* bound = nullptr) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  if (bound != nullptr) *bound = ntohs(address.sin_port);
  return fd;
}

// A loopback port with nothing listening: bound without listening, then released.
inline int unused_port() {
  std::uint16_t port = 0;
  const int fd = bind_loopback(0, &port);
  if (fd >= 0) ::close(fd);
  return port;
}

// True when nothing can listen on 127.0.0.1:port: bound and released, or false when another
// program holds it or binding it is not allowed (a fixed port below 1024 needs root).
inline bool port_is_free(std::uint16_t port) {
  const int fd = bind_loopback(port);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// A peer on a fixed port, or null with the reason in `why`.
inline std::unique_ptr<Scripted_peer> peer_on_fixed_port(std::uint16_t port,
                                                         std::vector<Peer_step> script,
                                                         const Pem_identity* tls,
                                                         std::string& why) {
  try {
    return std::make_unique<Scripted_peer>(std::move(script), tls, port);
  } catch (const std::exception& e) {
    why = "cannot listen on 127.0.0.1:" + std::to_string(port) + " (" + e.what() + ")";
    return nullptr;
  }
}

// Restores an environment variable when it goes.
class Saved_environment {
public:
  explicit Saved_environment(const char* name) : name_(name) {
    if (const char* value = ::getenv(name)) value_ = value;
  }
  ~Saved_environment() {
    if (value_)
      ::setenv(name_, value_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

private:
  const char* name_;
  std::optional<std::string> value_;
};

// The peer reads the request, sends `reply` and closes.
inline std::vector<Peer_step> answer(const std::string& reply) {
  return {Peer_step::read_request(), Peer_step::write(reply), Peer_step::close()};
}

}  // namespace plx_test
