/*
 * Collects written characters in a fixed buffer and appends them to a string under its owner's
 * mutex. Small writes wait for a flush, a full buffer or a close; larger ones go straight to the
 * sink after what was buffered. Opening clears the stream's error state, and closing sets badbit.
 */
#include "utility/append_stream.hpp"

#include <cstring>

namespace hv {

namespace {
std::string unbound_text;
std::mutex unbound_mutex;
}  // namespace

void String_sink::write(const char* s, std::size_t n) {
  if (n == 0) return;
  std::lock_guard<std::mutex> hold(*mutex_);
  text_->append(s, n);
}

Append_stream::Buffer::Buffer() : sink_(unbound_text, unbound_mutex) { setp(data_, data_ + buffer_size); }

void Append_stream::Buffer::open(const String_sink& sink) {
  // What is still buffered must reach the old sink before it is replaced.
  close();
  sink_ = sink;
  open_ = true;
}

void Append_stream::Buffer::close() {
  if (open_) drain();
  open_ = false;
  sink_ = String_sink(unbound_text, unbound_mutex);
}

bool Append_stream::Buffer::drain() {
  const auto n = static_cast<std::size_t>(pptr() - pbase());
  // With no sink open, buffered characters are dropped, and only an empty buffer counts as
  // success.
  if (!open_) {
    setp(data_, data_ + buffer_size);
    return n == 0;
  }
  sink_.write(pbase(), n);
  setp(data_, data_ + buffer_size);
  return true;
}

Append_stream::Buffer::int_type Append_stream::Buffer::overflow(int_type c) {
  if (!open_ || !drain()) return traits_type::eof();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

std::streamsize Append_stream::Buffer::xsputn(const char* s, std::streamsize n) {
  if (!open_ || n <= 0) return 0;
  const auto room = epptr() - pptr();
  // With 4000 bytes buffered, 96 more fit; 97 would drain the 4000, then be appended under a
  // second lock.
  if (n <= room) {
    std::memcpy(pptr(), s, static_cast<std::size_t>(n));
    pbump(static_cast<int>(n));
    return n;
  }
  // Longer than the room left: what is buffered goes first, then the text in one append.
  drain();
  sink_.write(s, static_cast<std::size_t>(n));
  return n;
}

int Append_stream::Buffer::sync() { return open_ && drain() ? 0 : -1; }

Append_stream::Append_stream() : std::ostream(nullptr) {
  // The member buffer is built after the ostream base, so it is attached here; rdbuf clears the
  // state, so badbit must follow.
  rdbuf(&buffer_);
  setstate(std::ios_base::badbit);
}

Append_stream::Append_stream(const String_sink& sink) : Append_stream() { open(sink); }

Append_stream::~Append_stream() { buffer_.close(); }

void Append_stream::open(const String_sink& sink) {
  buffer_.open(sink);
  clear();
}

void Append_stream::close() {
  buffer_.close();
  setstate(std::ios_base::badbit);
}

}  // namespace hv
