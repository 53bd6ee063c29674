#pragma once
// net::Connection: one TLS connection of the program's own protocols, on the global I/O
// service. It sends bare command words and compressed archive payloads in length-framed
// blocks, receives them, writes every failure as one line to its log and then closes itself,
// which its subclass learns through on_disconnect. Subclasses (the search client's connection,
// the server's, the update connection) decide what is sent when.
//
// Frames (every integer a big-endian u32):
//   command frame             word
//   object frame              n, block of n bytes
//   command-and-object frame  word, n, block of n bytes
// The block is net::compress_payload of a text archive (net/payload.hpp, net/wire_records.hpp).
//
// A block is received into a buffer that grows with the bytes that have arrived, never to the
// announced length up front, and inflates step by step; with a receive budget (a server's)
// the buffer and the inflated text are charged to it and a frame that would pass it ends the
// connection.
//
// Every pending operation holds a shared pointer to the connection. One send and one receive
// may be pending at a time. Completions run on the connection's executor with its recursive
// mutex held (the TLS handshake's excepted), so a completion may start the next operation.
// One that comes after the connection closed (its read or write had finished, but the close
// ran first) hands nothing on: after close, no handler of a read or write is called.
// A completion or handler that throws is logged as "Error in connection handler: " and the
// connection closes: nothing is left stalled.
//
// Heavy (Asio): include only in network .cpp files and in the headers of connection classes.

#include "net/byte_budget.hpp"
#include "net/payload.hpp"
#include "net/tls.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/function.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace net {

// The global I/O service; std::logic_error when it has not been started.
boost::asio::io_context& io_service();

// The bytes of one received block with the budget they are charged to.
struct Received_block {
  std::vector<char> bytes;
  Budget_hold hold;
  // The raw length the block announced when that was past what the reader takes: the block's
  // bytes were read and dropped as they came, and `bytes` is empty.
  std::uint32_t oversized = 0;
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  using Completion = boost::function<void()>;
  // The local time with microseconds; replaceable for tests of the transfer lines.
  using Clock = std::function<boost::posix_time::ptime()>;

  // The TLS context must outlive the connection; the log stream is not owned. Without an
  // executor the connection lives on the global I/O service.
  Connection(boost::asio::ssl::context& context, std::ostream& log);
  // On `executor`: a strand of its own when the I/O context runs on several threads, so that
  // the steps of one TLS exchange never run at once.
  Connection(const boost::asio::any_io_executor& executor, boost::asio::ssl::context& context, std::ostream& log);
  // Over a socket already connected (a server's accepted one), on the socket's executor.
  Connection(boost::asio::ip::tcp::socket&& socket, boost::asio::ssl::context& context, std::ostream& log);
  virtual ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Called by every close, with whether the socket was open; may come again with false.
  virtual void on_disconnect(bool was_open) = 0;
  // Applied by write_object to the archive text before compression; leaves it as it is.
  virtual void hack_write_archive(std::ostringstream& text);

  void write_command(std::uint32_t id, Completion done);
  void write_object(std::ostringstream& text, Completion done);
  void write_command_object(std::uint32_t id, std::ostringstream& text, Completion done);
  // The bytes of an object frame of `archive`, built on any thread, and their send: a sender
  // that compresses off the I/O thread (no hack_write_archive).
  static std::string object_frame(const std::string& archive);
  void write_frame(const std::string& frame, Completion done);

  void read_command(boost::function<void(std::uint32_t)> handler);
  // Reads one object frame and hands over its decompressed text (empty when the block does
  // not decode); the server reads the settings this way to answer what was wrong with them.
  void read_payload(boost::function<void(std::string)> handler);
  // Reads one object frame and loads a T from it: net::Error_code, evo::Search_progress or a
  // property tree. A block that does not decode or load ends the connection with
  // "Error extracting recieved object: ".
  template <class T>
  void read_object(boost::function<void(T)> handler);
  // Reads one object frame and hands over its block as it arrived, still compressed, for the
  // caller to inflate where it likes (net::inflate_payload). A block whose first bytes announce
  // a raw length above `max_raw` is read to its end without being kept (the stream stays in
  // step, and a forged length costs no memory) and handed over marked `oversized`.
  void read_block(boost::function<void(Received_block)> handler, std::uint32_t max_raw = max_raw_length);
  // Inflates a received block into `text`, charging the text to `hold` as it grows (refused
  // when the budget runs out) and refusing a block that announces more than `max_raw` bytes
  // as damaged; safe on any thread.
  static Inflate_result inflate_block(const Received_block& block, std::string& text, Budget_hold& hold,
                                      std::uint32_t max_raw = max_raw_length);

  // What a receive charges from now on; none (the default) charges nothing.
  void set_receive_budget(std::shared_ptr<Byte_budget> budget);
  // Called when the first bytes of a command word have arrived: a frame has begun.
  virtual void on_frame_begun();

  // The completion of a subclass's TLS handshake: runs `next`, or logs and closes.
  void on_handshake(const boost::system::error_code& error, Completion next);

  // Closes the socket at once when it is open (no TLS closing exchange), then on_disconnect.
  void close();
  bool is_open() const;

  Tls_stream& stream() { return *stream_; }
  // The stream in use, for a pending operation to hold: an operation of the TLS layer reads its
  // stream's state when it completes, so the stream lives until its last operation has ended.
  std::shared_ptr<Tls_stream> stream_handle() { return stream_; }
  std::recursive_mutex& connection_mutex() { return mutex_; }
  // Where the connection's operations and completions run.
  const boost::asio::any_io_executor& executor() const { return executor_; }
  void set_clock(Clock clock);

 protected:
  // A new TLS stream over a new socket, for the next connection attempt; only while no
  // operation is pending on the old one.
  void renew_stream();
  // Runs a completion or a handler; an exception from it is logged and closes the connection.
  void run_guarded(const std::function<void()>& body);
  // One line to the log, under the log's own locking.
  void log_line(const std::string& line);

 private:
  void start_send(Completion done);
  void on_write(const std::shared_ptr<Tls_stream>& held, const boost::system::error_code& error, std::size_t written,
                Completion done);
  // Whether `held`, the stream an operation ran on, is still the connection's and open.
  bool is_current(const std::shared_ptr<Tls_stream>& held) const;
  void fail(const std::string& prefix, const std::string& what);
  void append_frame(const std::uint32_t* id, const std::ostringstream* text);
  void receive_more(boost::function<void(Received_block)> handler);
  void drop_received();

  boost::asio::any_io_executor executor_;
  boost::asio::ssl::context& context_;
  std::shared_ptr<Tls_stream> stream_;
  std::uint32_t command_word_ = 0;
  std::uint32_t block_length_ = 0;
  std::vector<char> receive_buffer_;
  std::size_t received_ = 0;
  std::uint32_t receive_max_raw_ = max_raw_length;
  std::uint32_t oversized_ = 0;
  Budget_hold receive_hold_;
  std::shared_ptr<Byte_budget> receive_budget_;
  boost::asio::streambuf send_buffer_;
  mutable std::recursive_mutex mutex_;
  std::uint32_t bytes_to_send_ = 0;
  std::uint32_t bytes_sent_ = 0;
  boost::posix_time::ptime send_start_;
  boost::posix_time::ptime last_write_;
  double rate_ = 0;
  std::ostream& log_;
  Clock clock_;
};

}  // namespace net
