#include "utility/append_stream.hpp"

#include "utility/logger.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <sstream>
#include <vector>
#include <string>
#include <thread>

namespace {

TEST(Append_stream, AppendsOnFlushFullBufferAndClose) {
  std::string text = "kept ";
  std::mutex m;
  {
    hv::Append_stream out{hv::String_sink(text, m)};
    out << "a" << 1;
    EXPECT_EQ(text, "kept ");  // buffered
    out.flush();
    EXPECT_EQ(text, "kept a1");
    // Exactly one buffer's worth, then more: order kept, nothing lost at the edge.
    const std::string block(hv::Append_stream::buffer_size, 'x');
    out << block << "yz";
    out << std::string(3 * hv::Append_stream::buffer_size, 'w');
    out << "end";
  }
  EXPECT_EQ(text, "kept a1" + std::string(hv::Append_stream::buffer_size, 'x') + "yz" +
                      std::string(3 * hv::Append_stream::buffer_size, 'w') + "end");
}

TEST(Append_stream, ClosedOrUnopenedStreamsAppendNothing) {
  std::string text;
  std::mutex m;
  hv::Append_stream out;
  out << "lost";
  out.flush();
  EXPECT_TRUE(out.bad());
  EXPECT_FALSE(out.is_open());

  out.open(hv::String_sink(text, m));
  out << "one";
  out.close();
  EXPECT_EQ(text, "one");
  out << "two";
  out.flush();
  EXPECT_TRUE(out.bad());
  EXPECT_EQ(text, "one");

  // Reopening on another text first delivers what the old one had buffered.
  std::string other;
  out.open(hv::String_sink(text, m));
  out << "three";
  out.open(hv::String_sink(other, m));
  out << "four" << std::flush;
  EXPECT_EQ(text, "onethree");
  EXPECT_EQ(other, "four");
}

// A logger on another thread writes lines while the owner clears and reads the text under the
// same mutex. What follows the last clear arrives whole and in order: after a possibly cut
// first line, the numbers run on to the last one.
TEST(Append_stream, OwnerClearsAndReadsWhileALoggerWrites) {
  std::string text;
  std::mutex m;
  hv::Append_stream sink{hv::String_sink(text, m)};
  hv::Logger log("", false);
  log.add_target(sink);
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i) log << "line " << i << std::endl;
  });
  for (int round = 0; round < 200; ++round) {
    std::lock_guard<std::mutex> hold(m);
    const std::string seen = text;  // a read while the writer runs
    if (round % 3 == 0) text.clear();
  }
  writer.join();
  // A last line after the writer's, so that a clear after its end still leaves one to check.
  log << "line " << 2000 << std::endl;
  sink.flush();
  std::lock_guard<std::mutex> hold(m);
  std::istringstream lines(text);
  std::string line;
  std::vector<int> numbers;
  bool first = true;
  while (std::getline(lines, line)) {
    const auto at = line.rfind("line ");
    if (first) {
      first = false;
      if (at == std::string::npos) continue;
    }
    ASSERT_NE(at, std::string::npos) << line;
    numbers.push_back(std::stoi(line.substr(at + 5)));
  }
  ASSERT_FALSE(numbers.empty());
  EXPECT_EQ(numbers.back(), 2000);
  for (std::size_t k = 1; k < numbers.size(); ++k) EXPECT_EQ(numbers[k], numbers[k - 1] + 1);
}

}  // namespace
