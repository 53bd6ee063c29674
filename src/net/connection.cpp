/*
 * Carries commands and compressed objects as frames over one TLS stream. A write appends its frame
 * to send_buffer_, and on_write repeats partial writes until the buffer is empty, then calls the
 * completion. Reads are layered: read_object uses read_payload, which uses read_block, whose body
 * receive_more collects step by step. Handlers hold the connection and their stream, and
 * is_current drops what arrives for a stream since closed or replaced. The state is shared under
 * mutex_, which nested calls lock again, so it must be recursive. Callers keep at most one read
 * and one write outstanding.
 */
#include "net/connection.hpp"

#include "evo/settings/search_progress.hpp"
#include "net/payload.hpp"
#include "net/protocol.hpp"
#include "net/wire_records.hpp"
#include "utility/io_service.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <stdexcept>

namespace net {

namespace asio = boost::asio;
using boost::system::error_code;

asio::io_context& io_service() {
  asio::io_context* io = hv::global_io_service();
  if (io == nullptr) throw std::logic_error("the network code needs the global I/O service");
  return *io;
}

namespace {

boost::posix_time::ptime local_now() { return boost::posix_time::microsec_clock::local_time(); }

}  // namespace

Connection::Connection(asio::ssl::context& context, std::ostream& log)
    : Connection(io_service().get_executor(), context, log) {}

// The executor and the context are kept because renew_stream builds later streams from them.
Connection::Connection(const asio::any_io_executor& executor, asio::ssl::context& context, std::ostream& log)
    : executor_(executor),
      context_(context),
      stream_(std::make_shared<Tls_stream>(executor, context)),
      log_(log),
      clock_(local_now) {}

Connection::Connection(asio::ip::tcp::socket&& socket, asio::ssl::context& context, std::ostream& log)
    : executor_(socket.get_executor()),
      context_(context),
      stream_(std::make_shared<Tls_stream>(std::move(socket), context)),
      log_(log),
      clock_(local_now) {}

// A TLS stream that has been used is not fit for a second handshake, so a reconnection needs a new
// one. Handlers still pending hold the old stream by shared_ptr, which keeps it alive until they
// have run and lets is_current tell it from the new one.
void Connection::renew_stream() {
  std::lock_guard lock(mutex_);
  stream_ = std::make_shared<Tls_stream>(executor_, context_);
}

Connection::~Connection() = default;

// Does nothing here. write_object passes its text through this hook before compressing it;
// write_command_object and write_frame do not.
void Connection::hack_write_archive(std::ostringstream& /*text*/) {}

// The clock feeds the send rate and the wait before progress lines; another one can replace the
// local time, for instance to control time in a test.
void Connection::set_clock(Clock clock) {
  std::lock_guard lock(mutex_);
  clock_ = std::move(clock);
}

void Connection::log_line(const std::string& line) { log_ << line << std::endl; }

// Locks mutex_ and then calls close, which locks it again, often under a handler that holds it
// already.
void Connection::fail(const std::string& prefix, const std::string& what) {
  std::lock_guard lock(mutex_);
  log_line(prefix + what);
  close();
}

// Keeps a std::exception of a handler from leaving through the I/O service's run loop: it is
// logged and this connection closed. Exceptions of other types pass through.
void Connection::run_guarded(const std::function<void()>& body) {
  try {
    body();
  } catch (const std::exception& e) {
    log_line(std::string("Error in connection handler: ") + e.what());
    try {
      close();
    } catch (...) {
      // The connection is closed either way; a second failure has nothing more to tell.
    }
  }
}

bool Connection::is_open() const {
  std::lock_guard lock(mutex_);
  return stream_->next_layer().is_open();
}

// A read or write may have completed just before a close (or a new stream) that runs ahead of
// its completion: what it brought belongs to a connection that has ended, and its handler, which
// would go on as if nothing had, is not called. A failure still goes through fail as before.
bool Connection::is_current(const std::shared_ptr<Tls_stream>& held) const {
  return held == stream_ && stream_->next_layer().is_open();
}

// Closes the TCP socket without a TLS goodbye. Pending operations then complete with an error and
// come back here through fail, so on_disconnect can run several times for one loss: first with
// true, then with false. An override has to bear that, and it runs under mutex_.
void Connection::close() {
  std::lock_guard lock(mutex_);
  auto& socket = stream().next_layer();
  const bool was_open = socket.is_open();
  if (was_open) {
    error_code ignored;
    socket.close(ignored);
  }
  on_disconnect(was_open);
}

// ---- Sending ----

void Connection::append_frame(const std::uint32_t* id, const std::ostringstream* text) {
  // Three layouts: the id alone (4 bytes), length and block, or id, length and block. `id` may be
  // null only when there is a text.
  if (text == nullptr) {
    char* out = static_cast<char*>(send_buffer_.prepare(4).data());
    put_u32(out, *id);
    send_buffer_.commit(4);
    return;
  }
  // The frame is built in place: header words, then the block compressed straight behind them.
  const std::string archive = text->str();
  // The length word sits in the last four bytes of the header: at offset 4 behind an id, at offset
  // 0 without one. It can be written only after compressing, when the block's size is known.
  const std::size_t header = id != nullptr ? 8 : 4;
  char* out = static_cast<char*>(send_buffer_.prepare(header + payload_bound(archive.size())).data());
  const std::size_t block = compress_payload_to(out + header, archive);
  if (id != nullptr) put_u32(out, *id);
  put_u32(out + header - 4, static_cast<std::uint32_t>(block));
  // prepare reserved the worst case; only the bytes really used are committed, so the unused room
  // is not sent.
  send_buffer_.commit(header + block);
}

void Connection::write_command(std::uint32_t id, Completion done) {
  std::lock_guard lock(mutex_);
  append_frame(&id, nullptr);
  start_send(std::move(done));
}

void Connection::write_object(std::ostringstream& text, Completion done) {
  std::lock_guard lock(mutex_);
  hack_write_archive(text);
  append_frame(nullptr, &text);
  start_send(std::move(done));
}

void Connection::write_command_object(std::uint32_t id, std::ostringstream& text, Completion done) {
  std::lock_guard lock(mutex_);
  append_frame(&id, &text);
  start_send(std::move(done));
}

// Builds the same bytes as append_frame without an id, but in a string of its own and without
// touching the send buffer. One frame can thus be compressed once and given to write_frame many
// times.
std::string Connection::object_frame(const std::string& archive) {
  std::string frame(4 + payload_bound(archive.size()), '\0');
  const std::size_t block = compress_payload_to(frame.data() + 4, archive);
  put_u32(frame.data(), static_cast<std::uint32_t>(block));
  frame.resize(4 + block);
  return frame;
}

void Connection::write_frame(const std::string& frame, Completion done) {
  std::lock_guard lock(mutex_);
  char* out = static_cast<char*>(send_buffer_.prepare(frame.size()).data());
  std::copy(frame.begin(), frame.end(), out);
  send_buffer_.commit(frame.size());
  start_send(std::move(done));
}

// Sends what send_buffer_ holds. The pending write points into that buffer, and appending may move
// its memory, so the next write has to wait for the completion of this one.
void Connection::start_send(Completion done) {
  bytes_to_send_ = static_cast<std::uint32_t>(send_buffer_.size());
  bytes_sent_ = 0;
  send_start_ = last_write_ = clock_();
  rate_ = 0;
  stream().async_write_some(send_buffer_.data(),
                           [self = shared_from_this(), held = stream_, done = std::move(done)](
                               const error_code& error, std::size_t written) {
                             self->on_write(held, error, written, done);
                           });
}

void Connection::on_write(const std::shared_ptr<Tls_stream>& held, const error_code& error, std::size_t written,
                          Completion done) {
  std::lock_guard lock(mutex_);
  run_guarded([&] {
    if (error) {
      fail("Error writing: ", error.message());
      return;
    }
    if (!is_current(held)) return;
    send_buffer_.consume(written);
    // Taken before bytes_sent_ grows: a send that went out whole in its first write gets no
    // progress line, however long it took.
    const bool in_one_write = bytes_sent_ == 0 && send_buffer_.size() == 0;
    const boost::posix_time::ptime now = clock_();
    std::int64_t ms = (now - last_write_).total_milliseconds();
    // At least 1 ms, so that the rate has no division by zero and a clock set back gives no
    // negative rate.
    if (ms <= 1) ms = 1;
    bytes_sent_ += static_cast<std::uint32_t>(written);
    last_write_ = now;
    // Bytes per second over this one write, not the whole send: 16,384 bytes in 8 ms give
    // 2,048,000.
    rate_ = 1000.0 * static_cast<double>(written) / static_cast<double>(ms);
    if (!in_one_write && (now - send_start_).total_milliseconds() > 1000) {
      const char* unit = "B";
      double divisor = 1;
      // The unit follows the whole size, so it stays the same through one send. With 5,120 of
      // 20,480 bytes sent the line begins "Sending data: 25% (5/20 KB)".
      if (bytes_to_send_ > 10485760) {
        unit = "MB";
        divisor = 1048576;
      } else if (bytes_to_send_ > 10240) {
        unit = "KB";
        divisor = 1024;
      }
      const auto whole = static_cast<std::uint64_t>(divisor);
      std::ostringstream line;
      // Takes over the log's number format, such as its precision, without changing the log's own
      // state.
      line.copyfmt(log_);
      // The product is formed in 64 bits: 100 times 50,000,000 bytes would already pass the 32-bit
      // range.
      line << "Sending data: " << std::uint64_t{100} * bytes_sent_ / bytes_to_send_ << "%" << " ("
           << bytes_sent_ / whole << "/" << bytes_to_send_ / whole << " " << unit << ")" << " ("
           << rate_ / divisor << " " << unit << "/s)";
      log_line(line.str());
    }
    // The completion runs with the buffer empty, so it may start the next write itself. It is
    // called under mutex_.
    if (send_buffer_.size() == 0) {
      if (done) done();
      return;
    }
    stream().async_write_some(send_buffer_.data(),
                             [self = shared_from_this(), held = stream_, done](const error_code& e, std::size_t n) {
                               self->on_write(held, e, n, done);
                             });
  });
}

// ---- Receiving ----

void Connection::set_receive_budget(std::shared_ptr<Byte_budget> budget) {
  std::lock_guard lock(mutex_);
  receive_budget_ = std::move(budget);
}

void Connection::on_frame_begun() {}

void Connection::read_command(boost::function<void(std::uint32_t)> handler) {
  std::lock_guard lock(mutex_);
  // The first bytes are read on their own, so that a subclass learns when a frame has begun.
  stream().async_read_some(
      asio::buffer(&command_word_, 4),
      [self = shared_from_this(), held = stream_, handler = std::move(handler)](const error_code& error,
                                                                                std::size_t first) {
        std::lock_guard lock(self->mutex_);
        self->run_guarded([&] {
          if (error) {
            self->fail("Error reading command id: ", error.message());
            return;
          }
          if (!self->is_current(held)) return;
          self->on_frame_begun();
          auto* word_bytes = reinterpret_cast<char*>(&self->command_word_);
          // Shared by both ways of completing the word. It checks error and stream afresh, since
          // the connection may have closed after the first bytes came, even within on_frame_begun.
          auto deliver = [self, held, handler](const error_code& e, std::size_t) {
            std::lock_guard lock(self->mutex_);
            self->run_guarded([&] {
              if (e) {
                self->fail("Error reading command id: ", e.message());
                return;
              }
              if (!self->is_current(held)) return;
              handler(get_u32(reinterpret_cast<const char*>(&self->command_word_)));
            });
          };
          if (first >= 4) {
            deliver(error_code(), 0);
            return;
          }
          // Reads what is missing behind the bytes already there: after a first read of 1 byte, 3
          // more go to offset 1.
          asio::async_read(self->stream(), asio::buffer(word_bytes + first, 4 - first),
                           [self, deliver](const error_code& e, std::size_t n) { deliver(e, n); });
        });
      });
}

// Reads a length word, then that many bytes, and hands them over still compressed. `max_raw`
// limits the size after inflating: a block that announces more is read to its end but delivered
// without its bytes.
void Connection::read_block(boost::function<void(Received_block)> handler, std::uint32_t max_raw) {
  std::lock_guard lock(mutex_);
  receive_max_raw_ = max_raw;
  asio::async_read(
      stream(), asio::buffer(&block_length_, 4),
      [self = shared_from_this(), held = stream_, handler = std::move(handler)](const error_code& error, std::size_t) {
        std::lock_guard lock(self->mutex_);
        self->run_guarded([&] {
          if (error) {
            self->fail("Error reading buffer size: ", error.message());
            return;
          }
          if (!self->is_current(held)) return;
          const std::uint32_t length = get_u32(reinterpret_cast<const char*>(&self->block_length_));
          // Checked before any room is made for the block, so a huge length word costs no memory.
          // A length equal to the limit is accepted.
          if (length > max_block_length) {
            self->fail("Error reading buffer size: ", "a block of " + std::to_string(length) +
                                                          " bytes is larger than the limit of " +
                                                          std::to_string(max_block_length) + " bytes");
            return;
          }
          // The member held the bytes as they came off the wire; from here on it holds the decoded
          // number that receive_more counts against.
          self->block_length_ = length;
          self->receive_buffer_ = std::vector<char>();
          self->received_ = 0;
          self->oversized_ = 0;
          // A fresh hold for this block: what the buffer takes is charged to the budget step by
          // step, not by the announced length.
          self->receive_hold_ = Budget_hold(self->receive_budget_);
          self->receive_more(handler);
        });
      });
}

namespace {

// One TLS record carries at most 16 KiB, so a larger step would only hold memory longer.
constexpr std::size_t receive_step = 16 * 1024;

// Reports a limit of 0 when the hold has no budget.
std::string budget_text(const Budget_hold& hold) {
  return "the frame would pass the server's memory budget of " +
         std::to_string(hold.budget() ? hold.budget()->limit() : 0) + " bytes";
}

}  // namespace

// Takes one step of the block and is called again from its completion until received_ reaches the
// length. A block of length 0 is delivered at once, without a read.
void Connection::receive_more(boost::function<void(Received_block)> handler) {
  const std::size_t length = block_length_;
  if (received_ == length) {
    if (oversized_ != 0) receive_buffer_ = std::vector<char>();
    // The members are emptied before the handler runs, because it may start the next read_block.
    // The hold moves along with the bytes, so they stay charged for as long as the block keeps
    // them.
    Received_block block{std::move(receive_buffer_), std::move(receive_hold_), oversized_};
    receive_buffer_ = std::vector<char>();
    received_ = 0;
    oversized_ = 0;
    handler(std::move(block));
    return;
  }
  // Capped by what is left of the block, so that no byte of the next frame is taken.
  const std::size_t step = std::min(length - received_, receive_step);
  char* into = nullptr;
  if (oversized_ != 0) {
    // Dropped as it comes: one step's room, used again and again.
    receive_buffer_.resize(receive_step);
    into = receive_buffer_.data();
  } else {
    const std::size_t needed = received_ + step;
    if (receive_buffer_.capacity() < needed) {
      // Doubling keeps the copies few; the cap keeps the buffer within the announced length.
      const std::size_t capacity = std::min(length, std::max(needed, 2 * receive_buffer_.capacity()));
      // The budget is asked before the memory is taken; a refusal ends the connection, since the
      // rest of the frame would still be in the stream.
      if (!receive_hold_.grow_to(capacity)) {
        // The message reads the limit from the hold, so it is made before drop_received releases
        // that hold.
        const std::string why = budget_text(receive_hold_);
        drop_received();
        fail("Error reading buffer: ", why);
        return;
      }
      receive_buffer_.reserve(capacity);
    }
    receive_buffer_.resize(needed);
    into = receive_buffer_.data() + received_;
  }
  stream().async_read_some(asio::buffer(into, step),
                           [self = shared_from_this(), held = stream_, handler](const error_code& e, std::size_t n) {
                             std::lock_guard lock(self->mutex_);
                             self->run_guarded([&] {
                               if (e) {
                                 self->drop_received();
                                 self->fail("Error reading buffer: ", e.message());
                                 return;
                               }
                               if (!self->is_current(held)) {
                                 // close leaves the buffer alone because a read may still write
                                 // into it; now that the read has come back, its memory and budget
                                 // can be given up.
                                 self->drop_received();
                                 return;
                               }
                               const std::size_t before = self->received_;
                               self->received_ += n;
                               if (self->oversized_ == 0) {
                                 // The buffer was sized for a full step; cutting it to what came
                                 // keeps its size equal to received_, where the next step
                                 // continues.
                                 self->receive_buffer_.resize(self->received_);
                                 // The raw length is known once the first four bytes are in.
                                 if (before < 4 && self->received_ >= 4) {
                                   const std::uint32_t raw = get_u32(self->receive_buffer_.data());
                                   // Tested once per block, in the step that completes the first
                                   // four bytes, even if they came as 3 and then 1. With a limit
                                   // of 1,000 and a raw length of 5,000 the bytes and their budget
                                   // are freed, but reading goes on, so that the stream stands at
                                   // the next frame afterwards. The handler then gets an empty
                                   // block with oversized 5,000.
                                   if (raw > self->receive_max_raw_) {
                                     self->receive_buffer_ = std::vector<char>();
                                     self->receive_hold_.release();
                                     self->oversized_ = raw;
                                   }
                                 }
                               }
                               self->receive_more(handler);
                             });
                           });
}

// Only where no read into the buffer is pending.
void Connection::drop_received() {
  receive_buffer_ = std::vector<char>();
  received_ = 0;
  oversized_ = 0;
  receive_hold_.release();
}

// Inflating asks `hold` for its room through the callback, so the text is charged apart from the
// compressed block.
Inflate_result Connection::inflate_block(const Received_block& block, std::string& text, Budget_hold& hold,
                                         std::uint32_t max_raw) {
  return inflate_payload(std::string_view(block.bytes.data(), block.bytes.size()), text,
                         [&hold](std::size_t bytes) { return hold.grow_to(bytes); }, max_raw);
}

void Connection::read_payload(boost::function<void(std::string)> handler) {
  read_block([self = shared_from_this(), handler = std::move(handler)](Received_block block) {
    // Takes the same budget as the block: while inflating, compressed and raw bytes count against
    // it together.
    Budget_hold text_hold(block.hold.budget());
    std::string text;
    if (inflate_block(block, text, text_hold) == Inflate_result::refused) {
      self->fail("Error reading buffer: ", budget_text(text_hold));
      return;
    }
    // Frees the compressed bytes and their charge before the handler starts. The charge for the
    // text lasts until the handler returns.
    block = Received_block();
    handler(std::move(text));
  });
}

template <class T>
void Connection::read_object(boost::function<void(T)> handler) {
  // The handler runs inside the try, so an exception of its own is also reported as an extraction
  // error and closes the connection.
  read_payload([self = shared_from_this(), handler = std::move(handler)](std::string text) {
    try {
      T value;
      load_record(text, value);
      handler(std::move(value));
    } catch (const std::exception& e) {
      self->fail("Error extracting recieved object: ", e.what());
    }
  });
}

// The template's body is in this .cpp, so a type read elsewhere needs its instantiation here, or
// the program does not link.
template void Connection::read_object<Error_code>(boost::function<void(Error_code)>);
template void Connection::read_object<evo::Search_progress>(boost::function<void(evo::Search_progress)>);
template void Connection::read_object<boost::property_tree::ptree>(
    boost::function<void(boost::property_tree::ptree)>);

// The completion for a handshake: a failure is logged and closes the connection, and `next` is
// then not called. On success `next`, which may be empty, runs under mutex_ with its exceptions
// caught.
void Connection::on_handshake(const error_code& error, Completion next) {
  if (error) {
    fail("Error in SSL handshake: ", error.message());
    return;
  }
  std::lock_guard lock(mutex_);
  run_guarded([&] {
    if (next) next();
  });
}

}  // namespace net
