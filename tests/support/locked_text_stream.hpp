#pragma once
// A string stream that a log written on another thread (the I/O thread's connections, say) and
// the test that reads it can share: every write and every read of the text takes one lock. A
// plain std::ostringstream read while a Logger writes into it is a data race.

#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>

namespace plx_test {

namespace locked_text_detail {

class Buffer : public std::streambuf {
 public:
  std::string text() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return text_;
  }
  void set_text(const std::string& text) {
    std::lock_guard<std::mutex> guard(mutex_);
    text_ = text;
  }

 protected:
  // No put area: every character comes here, under the lock.
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::lock_guard<std::mutex> guard(mutex_);
    text_.append(s, static_cast<std::size_t>(n));
    return n;
  }
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      const char one = traits_type::to_char_type(c);
      xsputn(&one, 1);
    }
    return traits_type::not_eof(c);
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

// Constructed before the stream that uses it.
struct Buffer_holder {
  Buffer buffer;
};

}  // namespace locked_text_detail

class Locked_text_stream : private locked_text_detail::Buffer_holder, public std::ostream {
 public:
  Locked_text_stream() : std::ostream(&buffer) {}
  std::string str() const { return buffer.text(); }
  void str(const std::string& text) { buffer.set_text(text); }
};

}  // namespace plx_test
