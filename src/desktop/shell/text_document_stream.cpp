/*
 * Carries text from the thread that writes it to a plain-text view that lives on the interface
 * thread. Characters gather in a fixed array under a mutex; when the array is full, the stream is
 * flushed or the buffer is closed, they go to the sink, which turns them into a string and posts
 * it to the view's event loop. A writer therefore never waits for the view to draw. The stream
 * owns the buffer and the buffer owns the sink, so closing the stream pushes out the remainder
 * before either goes away.
 */
#include "desktop/shell/text_document_stream.hpp"

#include <QMetaObject>
#include <QString>

std::streamsize TextDocumentSink::write(const char* bytes, std::streamsize n) {
  if (n <= 0) return 0;
  QPlainTextEdit* target = target_.data();
  if (!target) return n;
  std::streamsize length = n;
  // The view starts a paragraph for every appended text, so a line written with its line
  // end shows as one paragraph.
  if (bytes[length - 1] == '\n') {
    // "ab\r\n" has 4 bytes and leaves 2; a lone "\n" leaves 0 and still appends an empty
    // paragraph, so blank lines of a log survive. "a\n\n" loses just its last line end.
    --length;
    if (length > 0 && bytes[length - 1] == '\r') --length;
  }
  // The string is a copy of the bytes, which the queued call needs: the buffer is filled again
  // before the view gets to it.
  const QString text = QString::fromUtf8(bytes, static_cast<qsizetype>(length));
  // The view is also the context of the call, so Qt drops a call still queued when the view is
  // destroyed.
  QMetaObject::invokeMethod(target, [target, text] { target->appendPlainText(text); },
                            Qt::QueuedConnection);
  return n;
}

TextDocumentStreamBuffer::~TextDocumentStreamBuffer() { close(); }

// May run more than once: the stream's destructor calls it and then the buffer's own does, which
// finds nothing left to send.
void TextDocumentStreamBuffer::close() noexcept {
  try {
    std::lock_guard<std::mutex> guard(mutex_);
    sendLocked();
  } catch (...) {
  }
}

void TextDocumentStreamBuffer::sendLocked() {
  if (used_ == 0) return;
  const std::size_t n = used_;
  // Emptied before the write, so that a piece whose write throws is dropped and not sent a second
  // time.
  used_ = 0;
  sink_.write(buffer_, static_cast<std::streamsize>(n));
}

void TextDocumentStreamBuffer::putLocked(char c) {
  // Making room comes before storing, which keeps the index below capacity. Of 5000 characters
  // written at once, 4096 leave when the next one arrives and 904 stay until a flush.
  if (used_ == capacity) sendLocked();
  buffer_[used_++] = c;
}

// No put area is ever set, so that every write comes here, under the lock.
TextDocumentStreamBuffer::int_type TextDocumentStreamBuffer::overflow(int_type c) {
  // An end-of-file argument brings no character to store; the answer must differ from eof, which
  // would mean failure.
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  std::lock_guard<std::mutex> guard(mutex_);
  putLocked(traits_type::to_char_type(c));
  return c;
}

std::streamsize TextDocumentStreamBuffer::xsputn(const char* s, std::streamsize n) {
  std::lock_guard<std::mutex> guard(mutex_);
  for (std::streamsize i = 0; i < n; ++i) putLocked(s[i]);
  return n;
}

int TextDocumentStreamBuffer::sync() {
  std::lock_guard<std::mutex> guard(mutex_);
  sendLocked();
  return 0;
}

TextDocumentStreamBuffer::pos_type TextDocumentStreamBuffer::seekoff(off_type, std::ios_base::seekdir,
                                                                     std::ios_base::openmode) {
  throw std::ios_base::failure("no random access");
}

TextDocumentStreamBuffer::pos_type TextDocumentStreamBuffer::seekpos(pos_type, std::ios_base::openmode) {
  throw std::ios_base::failure("no random access");
}

TextDocumentStream::TextDocumentStream(QPlainTextEdit* target, QObject* parent)
    : QObject(parent), std::ostream(nullptr), buffer_(target) {
  // The base is built before buffer_ exists and so starts with no buffer, which marks the stream
  // bad; setting the buffer here also clears that state.
  rdbuf(&buffer_);
}

TextDocumentStream::~TextDocumentStream() {
  // The base stream outlives the member buffer_, so the text is sent first and the pointer to the
  // buffer taken away before the buffer is destroyed.
  buffer_.close();
  rdbuf(nullptr);
}
