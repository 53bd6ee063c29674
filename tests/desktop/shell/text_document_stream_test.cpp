// The project log stream: what a plain-text view shows after writes, flushes and the stream's
// end, from the interface thread and from other threads.

#include "desktop/shell/text_document_stream.hpp"

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// The view's paragraphs once the queued calls have run.
QStringList paragraphs(QPlainTextEdit& view) {
  // The stream hands its text over through queued calls, which run here, in the thread that owns
  // the view.
  QCoreApplication::processEvents();
  QStringList lines;
  // An empty document still has one block, which would be listed as an empty paragraph; this way
  // "nothing shown" is an empty list.
  if (view.document()->isEmpty()) return lines;
  for (QTextBlock b = view.document()->begin(); b.isValid(); b = b.next()) lines << b.text();
  return lines;
}

// At most one line end is dropped per flush, be it "\n" or "\r\n". So "a\n\n" keeps its first line
// end and shows as "a" and an empty paragraph, while a flush with nothing buffered adds no
// paragraph.
TEST(TextDocumentStream, EachFlushBecomesOneParagraphWithoutItsLineEnd) {
  struct Case {
    const char* name;
    std::function<void(std::ostream&)> write;
    QStringList shown;
  };
  const std::vector<Case> cases = {
      {"endl", [](std::ostream& s) { s << "abc" << std::endl; }, {"abc"}},
      {"crlf", [](std::ostream& s) { s << "abc\r\n" << std::flush; }, {"abc"}},
      {"no line end", [](std::ostream& s) { s << "abc" << std::flush; }, {"abc"}},
      {"empty flush", [](std::ostream& s) { s << std::flush; }, {}},
      {"only one line end dropped", [](std::ostream& s) { s << "a\n\n" << std::flush; }, {"a", ""}},
      {"two flushes", [](std::ostream& s) { s << "one" << std::endl << "two" << std::endl; }, {"one", "two"}},
      {"utf-8", [](std::ostream& s) { s << "caf\xc3\xa9 \xe6\x8a\xa5" << std::endl; }, {QString::fromUtf8("café 报")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QPlainTextEdit view;
    TextDocumentStream stream(&view, nullptr);
    c.write(stream);
    EXPECT_EQ(paragraphs(view), c.shown);
  }
}

TEST(TextDocumentStream, AFullBufferIsSentWhenTheNextCharacterArrives) {
  QPlainTextEdit view;
  TextDocumentStream stream(&view, nullptr);
  // The buffer takes 4096 characters and is sent when the 4097th arrives. The remaining 5000 -
  // 4096 = 904 wait for the flush and become a second paragraph, although no line end was written.
  stream << std::string(5000, 'x');
  const QStringList before = paragraphs(view);
  ASSERT_EQ(before.size(), 1);
  EXPECT_EQ(before[0].size(), 4096);
  stream.flush();
  const QStringList after = paragraphs(view);
  ASSERT_EQ(after.size(), 2);
  EXPECT_EQ(after[1].size(), 904);
}

TEST(TextDocumentStream, TextStillBufferedReachesTheViewWhenTheStreamEnds) {
  QPlainTextEdit view;
  {
    // The inner block ends the stream before the view, so that its destructor can still deliver
    // the text.
    TextDocumentStream stream(&view, nullptr);
    stream << "last words";
    EXPECT_TRUE(paragraphs(view).isEmpty());
  }
  EXPECT_EQ(paragraphs(view), QStringList{"last words"});
}

TEST(TextDocumentStream, AViewThatIsGoneGetsNothingAndNothingFails) {
  auto view = std::make_unique<QPlainTextEdit>();
  // Two moments are covered: text queued while the view lived but not yet delivered, and text
  // written after the view is gone. Both are lost without setting an error on the stream.
  TextDocumentStream stream(view.get(), nullptr);
  stream << "queued" << std::endl;
  view.reset();  // before the queued call runs
  QCoreApplication::processEvents();
  stream << "dropped" << std::endl;
  EXPECT_TRUE(stream.good());
}

TEST(TextDocumentStream, SeekingIsRefused) {
  QPlainTextEdit view;
  TextDocumentStream stream(&view, nullptr);
  try {
    // Calls the buffer directly to see the message of the failure it throws.
    stream.rdbuf()->pubseekoff(0, std::ios_base::beg, std::ios_base::out);
    FAIL() << "no failure";
  } catch (const std::ios_base::failure& e) {
    EXPECT_NE(std::string(e.what()).find("no random access"), std::string::npos) << e.what();
  }
  // Through the stream the failure passes on.
  EXPECT_THROW(stream.seekp(0), std::ios_base::failure);
}

TEST(TextDocumentStream, LinesFromOtherThreadsArriveWholeOnceTheLoopRuns) {
  QPlainTextEdit view;
  TextDocumentStream stream(&view, nullptr);
  // In all 4 * 500 * 100 = 200000 characters are written, the total expected at the end.
  constexpr int threads = 4;
  constexpr int lines = 500;
  const std::string line(100, 'y');
  std::vector<std::thread> writers;
  for (int t = 0; t < threads; ++t)
    writers.emplace_back([&] {
      // One write and one flush per line, as a logger's sink does under its own lock.
      for (int i = 0; i < lines; ++i) stream.write(line.data(), static_cast<std::streamsize>(line.size())).flush();
    });
  // All writers have ended before the event loop runs, so the view must still be empty here: their
  // flushes have only queued text.
  for (std::thread& w : writers) w.join();
  EXPECT_TRUE(view.document()->isEmpty()) << "the view is touched only by the interface thread";
  stream.flush();
  const QStringList shown = paragraphs(view);
  // Only the total and the letters are compared, not the number of paragraphs, so the check holds
  // however the lines were divided among the flushes.
  qsizetype total = 0;
  for (const QString& p : shown) {
    total += p.size();
    EXPECT_EQ(p.count(QLatin1Char('y')), p.size());
  }
  EXPECT_EQ(total, static_cast<qsizetype>(threads) * lines * static_cast<qsizetype>(line.size()));
}

}  // namespace
