/*
 * Exercises the process-wide component logger through its free functions, from name parsing and
 * the quick level test to line layout and starting and stopping under load. Tests that look at
 * output start the logger, add an in-memory transport and read the lines back from it. A message
 * has to pass two filters: the per-component maximum behind dlog_should_log, which adding a
 * transport can raise, and the level each transport keeps for itself. The logger outlives a single
 * test, so the fixtures stop it before and after each one.
 */
#include "utility/log.hpp"

#include "log_test_support.hpp"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using plx_test::Component_logger_test;
using plx_test::String_transport;
namespace level = hv::log_level;
namespace component = hv::log_component;

TEST(Log_names, levels_and_components_parse_in_any_case) {
  // Text that is no level gives 6, one past TRACE at 5. "warn" is there to show that a shortened
  // name does not match.
  const struct {
    const char* text;
    int expected;
  } levels[] = {{"NONE", 0}, {"error", 1}, {"WARNING", 2}, {"warning", 2}, {"WaRnInG", 2},
                {"Info", 3}, {"debug", 4}, {"TRACE", 5}, {"", 6},       {"warn", 6},
                {"UNKNOWN", 6}};
  for (const auto& c : levels) EXPECT_EQ(hv::dlog_parse_level(c.text), c.expected) << c.text;

  // The unknown result is 41, one past UI at 40; "uix" shows that a known name followed by more
  // text does not match.
  const struct {
    const char* text;
    int expected;
  } components[] = {{"controller", 0}, {"EVO", 5},  {"system", 38}, {"ui", 40},
                    {"Ui", 40},        {"uix", 41}, {"", 41},       {"UNKNOWN", 41}};
  for (const auto& c : components)
    EXPECT_EQ(hv::dlog_parse_component(c.text), c.expected) << c.text;

  // Going from number to name and back ties the name tables to the numbering: a misspelt, swapped
  // or repeated name would come back as another number.
  for (int l = 0; l < hv::log_level_count; ++l)
    EXPECT_EQ(hv::dlog_parse_level(hv::dlog_level_name(l)), l);
  for (int c = 0; c < hv::log_component_count; ++c)
    EXPECT_EQ(hv::dlog_parse_component(hv::dlog_component_name(c)), c);
  EXPECT_EQ(hv::dlog_component_name(component::SEARCH_QUEUE_HEARTBEAT_MONITOR),
            "SEARCH_QUEUE_HEARTBEAT_MONITOR");
  EXPECT_EQ(hv::dlog_component_name(component::GLOBAL_HTTP_CLIENT), "GLOBAL_HTTP_CLIENT");
  // These sit just outside the level range at both ends; 41 is also far past the levels, being the
  // count of the longer component table.
  for (int bad : {-1, 6, 41}) EXPECT_EQ(hv::dlog_level_name(bad), "UNKNOWN");
  for (int bad : {-1, 41}) EXPECT_EQ(hv::dlog_component_name(bad), "UNKNOWN");
}

TEST_F(Component_logger_test, inert_logger_logs_nothing) {
  // Both loops go one step past each end, so out-of-range numbers have to be answered with false
  // as well.
  for (int c = -1; c <= hv::log_component_count; ++c)
    for (int l = -1; l <= hv::log_level_count; ++l) EXPECT_FALSE(hv::dlog_should_log(c, l));
  // Capturing at descriptor level also catches output that bypasses std::cout. NONE is the level a
  // running logger writes even for components its transport has no level for, which makes it the
  // strictest one for proving silence.
  plx_test::Fd_capture out(1);
  hv::dlog_message(component::SYSTEM, level::NONE, __FILE__, __LINE__, "%s", "nothing");
  hv::dlog_set_level(component::SYSTEM, level::TRACE);
  hv::dlog_add_transport(std::make_shared<String_transport>());
  hv::dlog_reopen();
  EXPECT_FALSE(hv::dlog_should_log(component::SYSTEM, level::TRACE));
  EXPECT_EQ(out.text(), "");
}

// A started logger with one in-memory transport.
class Started_logger : public Component_logger_test {
protected:
  // The base SetUp ends any earlier logger first, so dlog_start begins from none. The levels are
  // filled in before the transport is added, because adding raises the maxima from them. A failed
  // ASSERT here makes the test body be skipped.
  void SetUp() override {
    Component_logger_test::SetUp();
    ASSERT_TRUE(hv::dlog_start());
    transport->levels[component::EVO] = level::DEBUG;
    transport->levels[component::SYSTEM] = level::ERROR;
    hv::dlog_add_transport(transport);
  }
  std::shared_ptr<String_transport> transport = std::make_shared<String_transport>();
};

TEST_F(Started_logger, line_shows_date_time_thread_level_component_and_text) {
  HV_DLOG(component::SYSTEM, level::ERROR, "Handling fatal signal");
  const auto lines = transport->lines();
  ASSERT_EQ(lines.size(), 1u);
  // Group 1 is the month, group 2 the optional fraction and group 3 the thread id, hence match[3]
  // below.
  const std::regex form(
      "^[0-9]{4}-(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)-[0-9]{2} "
      "[0-9]{2}:[0-9]{2}:[0-9]{2}(\\.[0-9]{1,6})? \\(([0-9a-f]+)\\) \\[ERROR\\] <SYSTEM> "
      "Handling fatal signal$");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(lines[0], match, form)) << lines[0];
  char own_id[32];
  std::snprintf(own_id, sizeof own_id, "%lx", static_cast<unsigned long>(::pthread_self()));
  EXPECT_EQ(match[3].str(), own_id);
  EXPECT_EQ(transport->events, 1);
}

TEST_F(Started_logger, transport_levels_decide_what_is_written) {
  // With a single transport the maximum for a component equals that transport's own level.
  EXPECT_EQ(hv::dlog_state()->max_levels[component::EVO].load(), level::DEBUG);
  // A level passes when its number is not above the transport's: for EVO at DEBUG (4), INFO (3) is
  // written and TRACE (5) is not. MISC and UI get no level in SetUp, and still take NONE (0).
  const struct {
    int component;
    int level;
    bool written;
  } cases[] = {
      {component::EVO, level::DEBUG, true},    {component::EVO, level::INFO, true},
      {component::EVO, level::TRACE, false},   {component::SYSTEM, level::ERROR, true},
      {component::SYSTEM, level::WARNING, false}, {component::MISC, level::ERROR, false},
      {component::MISC, level::NONE, true},    {component::UI, level::NONE, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hv::dlog_should_log(c.component, c.level), c.written)
        << c.component << " " << c.level;
    const std::size_t before = transport->lines().size();
    // Called without the test, the message still honours the transport's own level.
    hv::dlog_message(c.component, c.level, __FILE__, __LINE__, "m");
    EXPECT_EQ(transport->lines().size(), before + (c.written ? 1 : 0))
        << c.component << " " << c.level;
  }
}

TEST_F(Started_logger, each_line_of_the_text_is_a_line_of_the_log) {
  // A newline separates lines and does not end them, so "a\n" gives a second, empty line, and
  // empty text still gives one line with a prefix.
  const struct {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\nb", {"a", "b"}},
      {"a\n", {"a", ""}},
      {"", {""}},
      {"\n\nx", {"", "", "x"}},
  };
  for (const auto& c : cases) {
    // Emptied for each case, so that the counts below cover this message alone.
    transport->out.str("");
    hv::dlog_message(component::EVO, level::INFO, __FILE__, __LINE__, "%s", c.text.c_str());
    const auto lines = transport->lines();
    ASSERT_EQ(lines.size(), c.lines.size()) << c.text;
    // Thread, level and component, between the time and the text.
    const auto middle = [](const std::string& line) {
      // Starting at " (" leaves the time out of the comparison.
      const std::size_t from = line.find(" (");
      return line.substr(from, line.find("<EVO> ") - from);
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::size_t text_at = lines[i].find("<EVO> ");
      ASSERT_NE(text_at, std::string::npos);
      EXPECT_EQ(lines[i].substr(text_at + 6), c.lines[i]);
      EXPECT_EQ(middle(lines[i]), middle(lines[0]));
    }
  }
}

TEST_F(Started_logger, long_text_is_cut_to_4045_characters_and_dots) {
  // The limits are tight: 4047 characters pass whole, while 4048 become 4045 and three dots, which
  // is again 4048 characters.
  const struct {
    std::size_t length;
    std::string expected;
  } cases[] = {
      {4047, std::string(4047, 'x')},
      {4048, std::string(4045, 'x') + "..."},
      {5000, std::string(4045, 'x') + "..."},
  };
  for (const auto& c : cases) {
    transport->out.str("");
    const std::string text(c.length, 'x');
    hv::dlog_message(component::EVO, level::INFO, __FILE__, __LINE__, "%s", text.c_str());
    const auto lines = transport->lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(lines[0].find("<EVO> ") + 6), c.expected) << c.length;
  }
}

TEST_F(Started_logger, set_level_changes_only_the_quick_test_and_reopen_reaches_every_transport) {
  // Raising the maximum lets TRACE through the quick test, but the transport still has EVO at
  // DEBUG and drops "deep". Lowering it to NONE then blocks ERROR, which the transport itself
  // would take.
  hv::dlog_set_level(component::EVO, level::TRACE);
  EXPECT_TRUE(hv::dlog_should_log(component::EVO, level::TRACE));
  hv::dlog_message(component::EVO, level::TRACE, __FILE__, __LINE__, "deep");
  EXPECT_TRUE(transport->lines().empty());
  hv::dlog_set_level(component::EVO, level::NONE);
  EXPECT_FALSE(hv::dlog_should_log(component::EVO, level::ERROR));

  auto second = std::make_shared<String_transport>();
  // Only SYSTEM is raised by the second transport. EVO keeps the NONE set by hand and is not
  // worked out again from the first transport's DEBUG.
  second->levels[component::SYSTEM] = level::TRACE;
  hv::dlog_add_transport(second);
  EXPECT_TRUE(hv::dlog_should_log(component::SYSTEM, level::TRACE));
  // Adding never lowers a maximum.
  EXPECT_FALSE(hv::dlog_should_log(component::EVO, level::ERROR));
  hv::dlog_reopen();
  EXPECT_EQ(transport->reopens, 1);
  EXPECT_EQ(second->reopens, 1);
}

TEST_F(Started_logger, lines_of_different_threads_never_interleave) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 500; ++i)
        HV_DLOG(component::EVO, level::INFO, "thread %d message %d\nsecond line %d", t, i, i);
    });
  // lines() reads the stream without a lock, so every writer has to be finished first. The count
  // is 4 threads x 500 messages x 2 lines = 4000.
  for (std::thread& t : threads) t.join();
  const auto lines = transport->lines();
  ASSERT_EQ(lines.size(), 4000u);
  const std::regex form(".* \\[INFO\\] <EVO> (thread [0-3] message [0-9]+|second line [0-9]+)$");
  for (const std::string& line : lines) ASSERT_TRUE(std::regex_match(line, form)) << line;
}

TEST_F(Component_logger_test, ending_the_logger_while_threads_log_is_safe) {
  // The threads log before, during and after each logger's life, so HV_DLOG meets a running
  // logger, none at all, and one that is just ending.
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&stop] {
      while (!stop.load()) HV_DLOG(component::EVO, level::INFO, "busy");
    });
  for (int round = 0; round < 200; ++round) {
    auto state = hv::dlog_start();
    ASSERT_TRUE(state);
    auto transport = std::make_shared<String_transport>();
    transport->levels[component::EVO] = level::INFO;
    hv::dlog_add_transport(transport);
    // The test gives up its own handle before stopping, so that it does not itself prolong the
    // state's life. Its reference to the transport ends with the round too.
    state.reset();
    std::this_thread::yield();
    hv::dlog_stop();
  }
  // Must come before the joins, since the threads loop until they see it.
  stop = true;
  for (std::thread& t : threads) t.join();
  EXPECT_FALSE(hv::dlog_should_log(component::EVO, level::INFO));
}

}  // namespace
