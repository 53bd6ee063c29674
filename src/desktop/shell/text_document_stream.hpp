#pragma once
// A standard output stream that writes into a plain-text view from any thread. Text collects
// in a 4096-byte buffer; each flush (or a full buffer) hands the text to the view by a queued
// call of its appendPlainText, so the view is only touched on its own thread and shows one
// paragraph per flush, in the order the pieces were written. The project log of the main
// window is one: every search of the project writes its log lines into it.

#include <QObject>
#include <QPlainTextEdit>
#include <QPointer>

#include <ios>
#include <mutex>
#include <ostream>
#include <streambuf>

// The device at the end of the stream: gives each flushed piece to the view.
class TextDocumentSink {
 public:
  explicit TextDocumentSink(QPlainTextEdit* target = nullptr) : target_(target) {}

  // Drops one line end ("\n" or "\r\n") at the end of the bytes, decodes the rest as UTF-8
  // and queues it for the view. Without a live view the bytes are discarded. Always answers n.
  std::streamsize write(const char* bytes, std::streamsize n);

 private:
  QPointer<QPlainTextEdit> target_;
};

// The stream's buffer. Several loggers on several threads write into the one stream, so every
// write and every flush takes the buffer's lock. It has no random access.
class TextDocumentStreamBuffer : public std::streambuf {
 public:
  static constexpr std::size_t capacity = 4096;

  explicit TextDocumentStreamBuffer(QPlainTextEdit* target) : sink_(target) {}
  ~TextDocumentStreamBuffer() override;
  // Sends what is buffered to the sink; never throws.
  void close() noexcept;

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;
  pos_type seekoff(off_type, std::ios_base::seekdir, std::ios_base::openmode) override;
  pos_type seekpos(pos_type, std::ios_base::openmode) override;

 private:
  // Caller holds mutex_.
  void putLocked(char c);
  void sendLocked();

  std::mutex mutex_;
  char buffer_[capacity];
  std::size_t used_ = 0;
  TextDocumentSink sink_;
};

class TextDocumentStream : public QObject, public std::ostream {
 public:
  TextDocumentStream(QPlainTextEdit* target, QObject* parent);
  // Sends what is still buffered to the view (if it still exists); never throws.
  ~TextDocumentStream() override;

  TextDocumentStream(const TextDocumentStream&) = delete;
  TextDocumentStream& operator=(const TextDocumentStream&) = delete;

 private:
  TextDocumentStreamBuffer buffer_;
};
