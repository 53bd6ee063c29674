#pragma once
// The protocol's own client for the server's tests, for the exchanges that go right (greeting,
// starting a search), and the bytes of the frames a test sends by hand.

#include "evo/settings/settings.hpp"
#include "evo/settings/settings_archive.hpp"
#include "net/payload.hpp"
#include "net/protocol.hpp"
#include "net/test_connection.hpp"
#include "net/wire_records.hpp"
#include "support/test_pki.hpp"
#include "utility/archive_io.hpp"
#include "utility/io_service.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace plx_test {

inline const std::string& settings_text() {
  static const std::string text = [] {
    const evo::Original_settings settings = evo::Original_settings::create_default(98, 3, false);
    std::ostringstream out;
    hv::save_text_archive(out, settings);
    return out.str();
  }();
  return text;
}

inline std::string hosts_text(const net::Child_hosts& hosts = {}, std::int32_t index = 0, std::int32_t count = 1) {
  std::ostringstream out;
  net::save_hosts(out, hosts, index, count);
  return out.str();
}

// How often `what` occurs in `text` (a server's output, say).
inline std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

inline std::string frame_header(std::uint32_t word, std::uint32_t length) {
  std::string bytes(8, '\0');
  net::put_u32(bytes.data(), word);
  net::put_u32(bytes.data() + 4, length);
  return bytes;
}

// The protocol's own client, for exchanges that go right.
class Protocol_client {
 public:
  // Presenting `identity` when given.
  explicit Protocol_client(const Pem_identity* identity = nullptr) {
    tls_ = std::make_unique<net::Client_tls_context>(net::Peer_trust{
        files_.write("ca.pem", plx_test::test_pki().ca.certificate), {},
        identity != nullptr ? files_.write("identity.pem", identity->private_key + identity->certificate) : ""});
  }
  // With the trust given: the files of another process's test PKI, a ticket folder.
  explicit Protocol_client(const net::Peer_trust& trust) : tls_(std::make_unique<net::Client_tls_context>(trust)) {}

  std::shared_ptr<plx_test::Test_connection> greeted(std::uint16_t port) {
    auto c = plx_test::Test_connection::create(*tls_);
    EXPECT_TRUE(c->open(port)) << c->log_text();
    c->send_command(net::search_client_hello);
    EXPECT_EQ(c->next()->kind, Connection_event::Kind::done);
    c->receive_command();
    const auto answer = c->next();
    EXPECT_TRUE(answer && answer->kind == Connection_event::Kind::command && answer->word == net::search_server_answer)
        << c->log_text();
    return c;
  }

  // Whether a connection from 127.0.0.1 is shaken hands with and its hello answered, as
  // `greeted` but without expecting it.
  bool says_hello(std::uint16_t port) {
    auto c = plx_test::Test_connection::create(*tls_);
    if (!c->open(port)) return false;
    c->send_command(net::search_client_hello);
    const auto sent = c->next();
    if (!sent || sent->kind != Connection_event::Kind::done) return false;
    c->receive_command();
    const auto answer = c->next();
    return answer && answer->kind == Connection_event::Kind::command && answer->word == net::search_server_answer;
  }

  // `count` hellos, one every 100 ms; how many were answered.
  int hellos(std::uint16_t port, int count) {
    int answered = 0;
    for (int i = 0; i < count; ++i) {
      const auto tried = std::chrono::steady_clock::now();
      if (says_hello(port)) ++answered;
      std::this_thread::sleep_until(tried + std::chrono::milliseconds(100));
    }
    return answered;
  }

  // A connection whose search has started; its reply to the start otherwise.
  std::optional<net::Error_code> start_search(const std::shared_ptr<plx_test::Test_connection>& c) {
    const auto settings = c->request(net::command::settings, &settings_text());
    if (!settings || settings->error) return settings;
    const std::string hosts = hosts_text();
    return c->request(net::command::hosts, &hosts);
  }

 private:
  hv::Global_io_service_guard io_{true};
  plx_test::Pem_directory files_;
  std::unique_ptr<net::Client_tls_context> tls_;
};

}  // namespace plx_test
