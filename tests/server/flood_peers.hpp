#pragma once
// A flood against the server, as anyone who reaches its port can make one, on I/O threads of
// its own: peers that connect from their source address and, once the server closes (or
// resets) them, connect again at once. Plain TCP peers send nothing, or the same first bytes
// at each connect (a ClientHello, one byte of one), or each time the next a source gives (a
// ClientHello offering a ticket of a harvest, ticket_harvest.hpp), or the pieces of a dribble
// one after another (a ClientHello in small records, one now and then), and then nothing, or, given
// a reply, that reply a while after the server's first bytes (a ChangeCipherSpec record, which
// moves no handshake on), or they close a while after them; peers with a client certificate
// shake hands, say the hello (or, given a reply, send its bytes raw instead: part of a record)
// and then send nothing, holding what the server gives them; late peers shake hands over TLS
// 1.2 and answer the server's flight (their certificate and the rest) only a while after it
// came. A failed connect tries again after 10 ms. Other addresses of 127.0.0.0/8 stand for
// other machines; a peer on 127.0.0.1 stands beside the client on its own address.

#include "net/payload.hpp"
#include "net/protocol.hpp"
#include "net/tls.hpp"
#include "server/raw_client.hpp"
#include "support/server_process.hpp"
#include "support/test_pki.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace plx_test {

// The server's arguments with a client check of the test PKI's CA and of the self-signed
// client's fingerprint, then `options`.
struct Client_check {
  explicit Client_check(const std::vector<std::string>& options = {}) {
    const auto& pki = test_pki();
    arguments = {"--workers", "1", "--client-ca", files.write("ca.pem", pki.ca.certificate), "--client-fingerprints",
                 files.write("clients.txt", net::fingerprint_text(pki.self_signed_client.sha256) + "\n")};
    arguments.insert(arguments.end(), options.begin(), options.end());
  }
  Pem_directory files;
  std::vector<std::string> arguments;
};

// The loopback addresses `from`, `from` + 1, ... (`count` of them), as text.
inline std::vector<std::string> loopback_sources(int from, int count) {
  std::vector<std::string> sources;
  for (int i = 0; i < count; ++i) {
    const auto address = boost::asio::ip::address_v4(0x7F000000u + static_cast<unsigned>(from + i));
    sources.push_back(address.to_string());
  }
  return sources;
}

// The lines the server wrote of its own accord (not a served client's, which carry its
// label) in `output` from `from` on: what a flood adds to its log.
inline std::size_t own_lines(const std::string& output, std::size_t from) {
  std::size_t count = 0;
  std::istringstream lines(output.substr(std::min(from, output.size())));
  for (std::string line; std::getline(lines, line);)
    if (line.find("> client ") == std::string::npos) ++count;
  return count;
}

// `count` hellos with `identity` from `source`, one every `pace`; how many were answered.
inline int hellos(std::uint16_t port, const Pem_identity& identity, const char* source, int count,
                  std::chrono::milliseconds pace = std::chrono::milliseconds(100)) {
  int answered = 0;
  for (int i = 0; i < count; ++i) {
    const auto tried = std::chrono::steady_clock::now();
    Raw_client client(port, Raw_client::Layer::tls, &identity, source);
    if (client.connected() && client.greet()) ++answered;
    std::this_thread::sleep_until(tried + pace);
  }
  return answered;
}

// `count` hellos with the test PKI's client certificate from `source`, one every 100 ms.
inline int hellos(std::uint16_t port, const char* source, int count) {
  return hellos(port, test_pki().client, source, count);
}

// The most descriptors the server holds while `during` runs, looked at every 20 ms.
template <class During>
int most_descriptors_during(const Server_process& server, During during) {
  std::atomic<bool> done{false};
  std::atomic<int> most{0};
  std::thread watcher([&] {
    while (!done) {
      most = std::max(most.load(), server.descriptor_count());
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  during();
  done = true;
  watcher.join();
  return most;
}

// What the TLS library wrote into the memory BIO `bio`, which is emptied.
inline std::string drained(BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  std::string bytes(data, static_cast<std::size_t>(std::max(0L, size)));
  (void)BIO_reset(bio);
  return bytes;
}

// `context` shows `identity`'s certificate, with its key.
inline void use_identity(SSL_CTX* context, const Pem_identity& identity) {
  BIO* certificate = BIO_new_mem_buf(identity.certificate.data(), static_cast<int>(identity.certificate.size()));
  BIO* key = BIO_new_mem_buf(identity.private_key.data(), static_cast<int>(identity.private_key.size()));
  X509* x509 = PEM_read_bio_X509(certificate, nullptr, nullptr, nullptr);
  EVP_PKEY* pkey = PEM_read_bio_PrivateKey(key, nullptr, nullptr, nullptr);
  SSL_CTX_use_certificate(context, x509);
  SSL_CTX_use_PrivateKey(context, pkey);
  X509_free(x509);
  EVP_PKEY_free(pkey);
  BIO_free(certificate);
  BIO_free(key);
}

// The ClientHello a TLS client sends first, offering `groups`: what a peer that makes the
// server start a handshake and then stalls sends at each connect. Its key share is for the
// first of the groups, one the server takes as it is, so that each costs a whole handshake.
// With `session`, it offers that session's ticket back.
inline std::string client_hello_bytes(const char* groups = "X25519:P-256", SSL_SESSION* session = nullptr) {
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set1_groups_list(context, groups);
  SSL* ssl = SSL_new(context);
  BIO* in = BIO_new(BIO_s_mem());
  BIO* out = BIO_new(BIO_s_mem());
  SSL_set_bio(ssl, in, out);
  if (session != nullptr) SSL_set_session(ssl, session);
  SSL_connect(ssl);  // wants the server's answer, its hello written
  std::string bytes = drained(out);
  SSL_free(ssl);
  SSL_CTX_free(context);
  return bytes;
}

// What a peer sends once the server has answered it, and how long after: a plain TCP peer, the
// record it answers the server's first bytes with; a peer with a certificate, the bytes it
// writes raw on the socket once its handshake is done, instead of the hello.
struct Peer_reply {
  std::string bytes;
  std::chrono::milliseconds after{0};
  // A plain TCP peer closes instead, `after` the server's first bytes, and connects again.
  bool close = false;
  // `after` counts from its own first bytes sent, whether or not the server answered.
  bool from_sent = false;
};

// A plain TCP peer that closes `after` the server's first bytes, sending nothing more.
inline Peer_reply close_after(std::chrono::milliseconds after) { return Peer_reply{{}, after, true}; }
// One that closes `after` its first bytes went, answered or not.
inline Peer_reply close_after_sent(std::chrono::milliseconds after) { return Peer_reply{{}, after, true, true}; }

// What a plain TCP peer does at one connect: its first bytes (none: it sends nothing), then
// its reply. Peers given several take them in turn, one a connect.
struct Peer_plan {
  std::string first_bytes;
  Peer_reply reply;
};

// Peers that shake hands with `identity` over TLS 1.2 and answer the server's flight `after` it
// came: presenting a certificate the server does not trust, they are refused at it.
struct Late_handshake {
  const Pem_identity* identity = nullptr;
  std::chrono::milliseconds after{0};
};

// `hello` (a ClientHello in one TLS record, as client_hello_bytes gives it) with its handshake
// bytes split into `records` records of nearly equal size, each with the record header of the
// original: what a peer that dribbles its ClientHello sends, one piece after another.
inline std::vector<std::string> split_into_records(const std::string& hello, int records) {
  const std::string header = hello.substr(0, 3);
  const std::string message = hello.substr(5);
  std::vector<std::string> pieces;
  const std::size_t count = static_cast<std::size_t>(std::max(1, records));
  for (std::size_t i = 0, at = 0; i < count; ++i) {
    const std::size_t size = (message.size() - at) / (count - i);
    std::string record = header;
    record.push_back(static_cast<char>(size >> 8));
    record.push_back(static_cast<char>(size & 0xff));
    pieces.push_back(record + message.substr(at, size));
    at += size;
  }
  return pieces;
}

// Bytes a plain TCP peer sends one piece after another: the first at its connect, each next
// `every` after the one before, as long as the connection lasts.
struct Dribble {
  std::vector<std::string> pieces;
  std::chrono::milliseconds every{0};
};

// The compatibility ChangeCipherSpec record a TLS 1.3 client may send at any point of its
// handshake, which moves nothing on; and the header of an application data record, whose body
// never comes.
inline std::string change_cipher_spec_record() { return std::string("\x14\x03\x03\x00\x01\x01", 6); }
inline std::string record_header_only() { return std::string("\x17\x03\x03\x00\x20", 5); }

class Flood_peers {
 public:
  using Bytes_source = std::function<std::string()>;

  // `peers` peers dealt over `sources` in turn; with `identity`, each shakes hands with it and
  // says the hello, or sends `reply` instead.
  Flood_peers(std::uint16_t port, int peers, const std::vector<std::string>& sources,
              const Pem_identity* identity = nullptr, int threads = 3)
      : Flood_peers(port, peers, sources, identity, Peer_reply{}, threads) {}
  Flood_peers(std::uint16_t port, int peers, const std::vector<std::string>& sources, const Pem_identity* identity,
              Peer_reply reply, int threads = 3)
      : port_(port), tls_(boost::asio::ssl::context::tls_client), reply_(std::move(reply)) {
    if (identity != nullptr) {
      tls_.use_certificate(boost::asio::buffer(identity->certificate), boost::asio::ssl::context::pem);
      tls_.use_private_key(boost::asio::buffer(identity->private_key), boost::asio::ssl::context::pem);
      tls_.set_verify_mode(boost::asio::ssl::verify_none);
      with_tls_ = true;
    }
    run(peers, sources, threads);
  }
  // Plain TCP peers that send `first_bytes` at each connect, then nothing (or `reply`).
  Flood_peers(std::uint16_t port, int peers, const std::vector<std::string>& sources, std::string first_bytes,
              int threads = 3)
      : Flood_peers(port, peers, sources, same_bytes(std::move(first_bytes)), Peer_reply{}, threads) {}
  Flood_peers(std::uint16_t port, int peers, const std::vector<std::string>& sources, std::string first_bytes,
              Peer_reply reply, int threads = 3)
      : Flood_peers(port, peers, sources, same_bytes(std::move(first_bytes)), std::move(reply), threads) {}
  // Plain TCP peers that send `dribble`'s pieces at each connect, then nothing.
  Flood_peers(std::uint16_t port, int peers, const std::vector<std::string>& sources, Dribble dribble,
              int threads = 3)
      : port_(port), tls_(boost::asio::ssl::context::tls_client), dribble_(std::move(dribble)) {
    run(peers, sources, threads);
  }
  // Plain TCP peers that send what `next_bytes` gives at each connect (called on the flood's
  // threads), then nothing (or `reply`); while it gives nothing, a peer tries again 10 ms later.
  Flood_peers(std::uint16_t port, int peers, const std::vector<std::string>& sources, Bytes_source next_bytes,
              int threads = 3)
      : Flood_peers(port, peers, sources, std::move(next_bytes), Peer_reply{}, threads) {}
  Flood_peers(std::uint16_t port, int peers, const std::vector<std::string>& sources, Bytes_source next_bytes,
              Peer_reply reply, int threads = 3)
      : port_(port),
        tls_(boost::asio::ssl::context::tls_client),
        next_bytes_(std::move(next_bytes)),
        reply_(std::move(reply)) {
    run(peers, sources, threads);
  }
  // Plain TCP peers that follow `plans` in turn, the next at each connect.
  Flood_peers(std::uint16_t port, int peers, const std::vector<std::string>& sources, std::vector<Peer_plan> plans,
              int threads = 3)
      : port_(port), tls_(boost::asio::ssl::context::tls_client), plans_(std::move(plans)) {
    run(peers, sources, threads);
  }
  Flood_peers(std::uint16_t port, int peers, const std::vector<std::string>& sources, const Late_handshake& late,
              int threads = 3)
      : port_(port), tls_(boost::asio::ssl::context::tls_client), late_(late.after) {
    tls_.use_certificate(boost::asio::buffer(late.identity->certificate), boost::asio::ssl::context::pem);
    tls_.use_private_key(boost::asio::buffer(late.identity->private_key), boost::asio::ssl::context::pem);
    tls_.set_verify_mode(boost::asio::ssl::verify_none);
    SSL_CTX_set_max_proto_version(tls_.native_handle(), TLS1_2_VERSION);
    late_tls_ = true;
    run(peers, sources, threads);
  }
  ~Flood_peers() {
    stopping_ = true;
    io_.stop();
    for (std::thread& thread : threads_) thread.join();
  }
  Flood_peers(const Flood_peers&) = delete;
  Flood_peers& operator=(const Flood_peers&) = delete;

  std::atomic<long long> connects{0};
  std::atomic<long long> failed_connects{0};
  std::atomic<long long> greeted{0};  // hellos the server answered
  // Connections of peers with first bytes that the server answered with anything: for a
  // ClientHello, a handshake it began for them.
  std::atomic<long long> answered{0};
  std::atomic<long long> replied{0};  // replies sent

 private:
  static Bytes_source same_bytes(std::string bytes) {
    return bytes.empty() ? Bytes_source() : Bytes_source([bytes = std::move(bytes)] { return bytes; });
  }

  void run(int peers, const std::vector<std::string>& sources, int threads) {
    for (int i = 0; i < peers; ++i)
      peers_.push_back(std::make_unique<Peer>(
          io_, boost::asio::ip::make_address_v4(sources[static_cast<std::size_t>(i) % sources.size()])));
    for (auto& peer : peers_) start(*peer);
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { io_.run(); });
  }

  using Stream = boost::asio::ssl::stream<boost::asio::ip::tcp::socket>;
  struct Peer {
    Peer(boost::asio::io_context& io, boost::asio::ip::address_v4 from)
        : strand(boost::asio::make_strand(io)), timer(strand), reply_timer(strand), source(from) {}
    // Its steps one at a time, the reply's timer beside its read.
    boost::asio::strand<boost::asio::io_context::executor_type> strand;
    std::unique_ptr<Stream> stream;
    boost::asio::steady_timer timer;
    boost::asio::steady_timer reply_timer;
    std::uint64_t connection = 0;  // which connect a reply is for
    const Peer_reply* reply = nullptr;  // at this connect
    ~Peer() {
      if (late != nullptr) SSL_free(late);
    }
    boost::asio::ip::address_v4 source;
    char bytes[4] = {};
    std::string first;  // sent at this connect
    bool answered = false;  // on this connection
    // A late peer's TLS, on memory buffers, what it has read and the answer it holds back.
    SSL* late = nullptr;
    std::array<char, 4096> read{};
    std::string held;
  };

  void start(Peer& peer) {
    if (stopping_) return;
    peer.reply = &reply_;
    if (!plans_.empty()) {
      const Peer_plan& plan = plans_[peer.connection % plans_.size()];
      peer.first = plan.first_bytes;
      peer.reply = &plan.reply;
    } else if (next_bytes_) {
      peer.first = next_bytes_();
      if (peer.first.empty()) {
        again_later(peer);
        return;
      }
    }
    boost::system::error_code error;
    if (peer.stream) peer.stream->next_layer().close(error);
    ++peer.connection;
    peer.reply_timer.cancel();
    peer.stream = std::make_unique<Stream>(peer.strand, tls_);
    auto& socket = peer.stream->next_layer();
    socket.open(boost::asio::ip::tcp::v4(), error);
    // The port is picked at the connect, per destination: 1000 peers on one address fit.
    const int yes = 1;
    ::setsockopt(socket.native_handle(), IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &yes, sizeof yes);
    socket.bind({peer.source, 0}, error);
    socket.async_connect({boost::asio::ip::make_address_v4("127.0.0.1"), port_},
                         [this, &peer](const boost::system::error_code& e) {
                           if (stopping_) return;
                           if (e) {
                             ++failed_connects;
                             again_later(peer);
                             return;
                           }
                           ++connects;
                           peer.answered = false;
                           if (late_tls_) {
                             shake_late(peer);
                           } else if (with_tls_) {
                             greet(peer);
                           } else if (!dribble_.pieces.empty()) {
                             send_piece(peer, 0);
                             wait_for_close(peer, false);
                           } else if (!peer.first.empty()) {
                             boost::asio::async_write(peer.stream->next_layer(), boost::asio::buffer(peer.first),
                                                      [this, &peer](const boost::system::error_code& w, std::size_t) {
                                                        if (!carries_on(peer, w)) return;
                                                        if (peer.reply->close && peer.reply->from_sent)
                                                          reply_later(peer);
                                                        wait_for_close(peer, false);
                                                      });
                           } else {
                             wait_for_close(peer, false);
                           }
                         });
  }

  void again_later(Peer& peer) {
    peer.timer.expires_after(std::chrono::milliseconds(10));
    peer.timer.async_wait([this, &peer](const boost::system::error_code&) { start(peer); });
  }

  void greet(Peer& peer) {
    peer.stream->async_handshake(boost::asio::ssl::stream_base::client, [this, &peer](const boost::system::error_code& e) {
      if (!carries_on(peer, e)) return;
      if (!reply_.bytes.empty()) {
        reply_later(peer);
        wait_for_close(peer, true);
        return;
      }
      net::put_u32(peer.bytes, net::search_client_hello);
      boost::asio::async_write(*peer.stream, boost::asio::buffer(peer.bytes),
                               [this, &peer](const boost::system::error_code& w, std::size_t) {
                                 if (!carries_on(peer, w)) return;
                                 boost::asio::async_read(*peer.stream, boost::asio::buffer(peer.bytes),
                                                         [this, &peer](const boost::system::error_code& r, std::size_t) {
                                                           if (!carries_on(peer, r)) return;
                                                           if (net::get_u32(peer.bytes) == net::search_server_answer)
                                                             ++greeted;
                                                           wait_for_close(peer, true);
                                                         });
                               });
    });
  }

  // What a late peer's TLS has written, taken from its memory buffer.
  static std::string written(SSL* ssl) {
    BIO* out = SSL_get_wbio(ssl);
    char* data = nullptr;
    const long size = BIO_get_mem_data(out, &data);
    std::string bytes(data, static_cast<std::size_t>(std::max(0L, size)));
    (void)BIO_reset(out);
    return bytes;
  }

  // A late peer's ClientHello, then what the server sends, into its TLS; its answer to the
  // server's flight goes `late_` after it came.
  void shake_late(Peer& peer) {
    if (peer.late != nullptr) SSL_free(peer.late);
    peer.late = SSL_new(tls_.native_handle());
    SSL_set_bio(peer.late, BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
    SSL_set_connect_state(peer.late);
    SSL_do_handshake(peer.late);
    peer.first = written(peer.late);
    peer.held.clear();
    boost::asio::async_write(peer.stream->next_layer(), boost::asio::buffer(peer.first),
                             [this, &peer](const boost::system::error_code& w, std::size_t) {
                               if (carries_on(peer, w)) read_late(peer);
                             });
  }

  void read_late(Peer& peer) {
    peer.stream->next_layer().async_read_some(
        boost::asio::buffer(peer.read), [this, &peer](const boost::system::error_code& e, std::size_t size) {
          if (!carries_on(peer, e)) return;
          if (!peer.answered) {
            peer.answered = true;
            ++answered;
          }
          BIO_write(SSL_get_rbio(peer.late), peer.read.data(), static_cast<int>(size));
          SSL_do_handshake(peer.late);
          const std::string answer = written(peer.late);
          if (!answer.empty() && peer.held.empty()) {
            peer.held = answer;
            peer.reply_timer.expires_after(late_);
            peer.reply_timer.async_wait([this, &peer, connection = peer.connection](const boost::system::error_code& t) {
              if (t || stopping_ || connection != peer.connection) return;
              boost::asio::async_write(peer.stream->next_layer(), boost::asio::buffer(peer.held),
                                       [this](const boost::system::error_code& w, std::size_t) {
                                         if (!w) ++replied;
                                       });
            });
          }
          read_late(peer);
        });
  }

  // Reads until the server closes; what it sends is dropped.
  void wait_for_close(Peer& peer, bool tls) {
    auto done = [this, &peer, tls](const boost::system::error_code& e, std::size_t size) {
      if (size > 0 && !peer.answered) {
        peer.answered = true;
        ++answered;
        const Peer_reply& reply = *peer.reply;
        if (!tls && (!reply.bytes.empty() || reply.close) && !reply.from_sent) reply_later(peer);
      }
      if (carries_on(peer, e)) wait_for_close(peer, tls);
    };
    if (tls) {
      peer.stream->async_read_some(boost::asio::buffer(peer.bytes), done);
    } else {
      peer.stream->next_layer().async_read_some(boost::asio::buffer(peer.bytes), done);
    }
  }

  // The peer's reply, raw on the socket, its `after` from now, unless the connection is gone by
  // then; or the close, after which its read fails and it connects again.
  void reply_later(Peer& peer) {
    const Peer_reply& reply = *peer.reply;
    peer.reply_timer.expires_after(reply.after);
    peer.reply_timer.async_wait([this, &peer, &reply, connection = peer.connection](const boost::system::error_code& e) {
      if (e || stopping_ || connection != peer.connection) return;
      if (reply.close) {
        boost::system::error_code ignored;
        peer.stream->next_layer().close(ignored);
        ++replied;
        return;
      }
      boost::asio::async_write(peer.stream->next_layer(), boost::asio::buffer(reply.bytes),
                               [this](const boost::system::error_code& w, std::size_t) {
                                 if (!w) ++replied;
                               });
    });
  }

  // The dribble's piece `index` now, and the next one `every` later, while the connection lasts.
  void send_piece(Peer& peer, std::size_t index) {
    boost::asio::async_write(peer.stream->next_layer(), boost::asio::buffer(dribble_.pieces[index]),
                             [](const boost::system::error_code&, std::size_t) {});
    if (index + 1 >= dribble_.pieces.size()) return;
    peer.reply_timer.expires_after(dribble_.every);
    peer.reply_timer.async_wait([this, &peer, index, connection = peer.connection](const boost::system::error_code& e) {
      if (e || stopping_ || connection != peer.connection) return;
      send_piece(peer, index + 1);
    });
  }

  // Whether the peer's exchange goes on after a step that ended with `e`: not while the flood
  // stops, and a failed step (the server closed or reset it) connects the peer again.
  bool carries_on(Peer& peer, const boost::system::error_code& e) {
    if (stopping_) return false;
    if (e) {
      start(peer);
      return false;
    }
    return true;
  }

  std::uint16_t port_;
  boost::asio::io_context io_;
  boost::asio::ssl::context tls_;
  bool with_tls_ = false;
  const Bytes_source next_bytes_;
  const Peer_reply reply_;
  bool late_tls_ = false;
  const std::chrono::milliseconds late_{0};
  const Dribble dribble_;
  const std::vector<Peer_plan> plans_;
  std::vector<std::unique_ptr<Peer>> peers_;
  std::vector<std::thread> threads_;
  std::atomic<bool> stopping_{false};
};

}  // namespace plx_test
