#pragma once
// hv::Append_stream: an output stream that appends what is written to it to a text owned by
// someone else, such as a search's log text inside its results. The text is read and cleared
// by its owner on another thread than the one writing, so every append takes the owner's
// mutex; the owner takes the same mutex to read or clear it.
//
// Writes collect in a 4096-byte buffer and reach the text on flush, when the buffer is full
// and when the stream is closed or destroyed. A closed stream (or one never opened) fails its
// writes and appends nothing.

#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>

namespace hv {

// The device: appends to one text under one mutex. Both outlive the sink.
class String_sink {
 public:
  String_sink(std::string& text, std::mutex& mutex) : text_(&text), mutex_(&mutex) {}
  void write(const char* s, std::size_t n);

 private:
  std::string* text_;
  std::mutex* mutex_;
};

class Append_stream : public std::ostream {
 public:
  static constexpr std::size_t buffer_size = 4096;

  Append_stream();
  explicit Append_stream(const String_sink& sink);
  Append_stream(const Append_stream&) = delete;
  Append_stream& operator=(const Append_stream&) = delete;
  ~Append_stream() override;

  // Flushes and closes a stream already open, then appends to the new sink's text.
  void open(const String_sink& sink);
  // Flushes and detaches: later writes fail.
  void close();
  bool is_open() const { return buffer_.is_open(); }

 private:
  class Buffer : public std::streambuf {
   public:
    Buffer();
    void open(const String_sink& sink);
    void close();
    bool is_open() const { return open_; }

   protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

   private:
    bool drain();
    char data_[buffer_size];
    String_sink sink_;
    bool open_ = false;
  };
  Buffer buffer_;
};

}  // namespace hv
