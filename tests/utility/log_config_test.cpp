/*
 * Exercises the logger's configuration from JSON text to written lines. The text is parsed into
 * transports that hold one maximum level per component, a dlog_scope puts them in force, and
 * HV_DLOG output is then looked for in captured descriptors or in files. Other tests cover
 * replacing a configuration, completing and reopening log files, the functions that build
 * configuration texts, and reading and writing whole files. The logger and the log directory are
 * process-wide, so tests that change them use the fixture, whose TearDown clears the directory.
 */
#include "utility/log_config.hpp"

#include "log_test_support.hpp"
#include "utility/json.hpp"

#include <boost/filesystem.hpp>
#include <json/value.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

namespace log_config_test {

using plx_test::Component_logger_test;
using plx_test::Fd_capture;
using plx_test::String_transport;
namespace fs = boost::filesystem;
namespace level = hv::log_level;
namespace component = hv::log_component;

// getline drops the newline and yields nothing after a final one, so "a\n\nb\n" gives "a", "" and
// "b", and an empty text gives no lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The result of the read is ignored: a failed read leaves the text alone, so a missing file looks
// like an empty one here.
std::string file_text(const fs::path& path) {
  std::string text;
  hv::read_text_file(text, path.string());
  return text;
}

// A fresh directory, removed with everything in it at the end.
struct Scratch_directory {
  // unique_path replaces each percent sign with a random hexadecimal digit, so test processes
  // running side by side get different directories.
  Scratch_directory() : path(fs::temp_directory_path() / fs::unique_path("plx-log-%%%%-%%%%")) {
    fs::create_directories(path);
  }
  // Tests declare the directory before any transport that writes into it, so the transports are
  // destroyed, and their files closed, before the removal.
  ~Scratch_directory() { fs::remove_all(path); }
  fs::path path;
};

class Log_config_test : public Component_logger_test {
protected:
  void TearDown() override {
    Component_logger_test::TearDown();
    // If it were left set, relative file URLs in later tests would resolve into a scratch
    // directory that has been removed.
    hv::set_log_directory("");
  }
};

TEST_F(Log_config_test, console_with_evo_at_debug) {
  const std::string config =
      R"([{"url":"console://","components":{"evo":{"maximum_log_level":"debug"}}}])";
  hv::dlog_scope scope(config);
  EXPECT_TRUE(scope.owns());
  auto state = hv::dlog_state();
  ASSERT_TRUE(state);
  ASSERT_EQ(state->transports.size(), 1u);
  EXPECT_NE(dynamic_cast<hv::console_transport*>(state->transports[0].get()), nullptr);
  // Components that the text doesn't name stay at NONE. With a single transport, the logger-wide
  // maximum of a component equals that transport's own level.
  for (int c = 0; c < hv::log_component_count; ++c) {
    EXPECT_EQ(state->max_levels[c].load(), c == component::EVO ? level::DEBUG : level::NONE);
    EXPECT_EQ(state->transports[0]->levels[c], state->max_levels[c].load());
  }
  // The bare numbers pin the constants: EVO is the one component with a level, so 5 has to be EVO,
  // with 4 (DEBUG) as its highest level and 5 (TRACE) above it.
  EXPECT_TRUE(hv::dlog_should_log(5, 4));
  EXPECT_FALSE(hv::dlog_should_log(5, 5));

  Fd_capture out(1);
  HV_DLOG(component::EVO, level::DEBUG, "at debug");
  HV_DLOG(component::EVO, level::INFO, "at info");
  HV_DLOG(component::EVO, level::TRACE, "at trace");
  HV_DLOG(component::SYSTEM, level::ERROR, "system error");
  const auto lines = lines_of(out.text());
  // Of the four calls two get through: TRACE is above EVO's maximum, and SYSTEM is at NONE, which
  // holds back even an error.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(" [DEBUG] <EVO> at debug"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find(" [INFO] <EVO> at info"), std::string::npos) << lines[1];

  // Adding a transport must raise the logger-wide maximum as well. SYSTEM, component 38, goes from
  // NONE to TRACE without a new configuration.
  auto system_trace = std::make_shared<String_transport>();
  system_trace->levels[component::SYSTEM] = level::TRACE;
  hv::dlog_add_transport(system_trace);
  EXPECT_TRUE(hv::dlog_should_log(38, 5));
}

TEST_F(Log_config_test, mistakes_are_warned_about_and_the_rest_stays_in_force) {
  const std::string good = R"({"url":"console://","components":{"ui":{"maximum_log_level":"info"}}})";
  const struct {
    std::string element;
    std::vector<std::string> warning_lines;  // the first lines of standard error
    // 0 where the url is missing, isn't a string or names no known output, since the element is
    // then dropped; 1 where the url is usable and the mistake lies in the components.
    std::size_t transports;                  // besides the good one
  } cases[] = {
      {R"({"url":"syslog"})", {"WARNING: CAN'T FIND LOGGER FOR url: syslog"}, 0},
      {R"({"url":5})", {"WARNING: url property doesn't exist or is not a string of", "{"}, 0},
      {R"({"components":{}})", {"WARNING: url property doesn't exist or is not a string of"}, 0},
      {R"(7)", {"WARNING: url property doesn't exist or is not a string of", "7"}, 0},
      {R"({"url":"console://"})",
       {"WARNING: component property doesn't exist or is not an object of", "{"}, 1},
      {R"({"url":"console://","components":[]})",
       {"WARNING: component property doesn't exist or is not an object of"}, 1},
      {R"({"url":"console://","components":{"evo":{"maximum_log_level":3}}})",
       {"WARNING: ignorning non-string maximum_log_level in {",
        "   \"maximum_log_level\" : 3", "}"}, 1},
      {R"({"url":"console://","components":{"evo":"debug"}})",
       {"WARNING: ignorning non-string maximum_log_level in \"debug\""}, 1},
      {R"({"url":"console://","components":{"evo":{"maximum_log_level":"loud"}}})",
       {"WARNING: unknown level loud"}, 1},
      {R"({"url":"console://","components":{"foo":{"maximum_log_level":"info"}}})",
       {"WARNING: unknown component foo"}, 1},
  };
  for (const auto& c : cases) {
    // The faulty element comes first, so the good one is transports.back() whether or not the
    // faulty one was kept.
    const std::string config = "[" + c.element + "," + good + "]";
    std::vector<std::shared_ptr<hv::log_transport>> transports;
    Fd_capture err(2);
    transports = hv::parse_log_transports(config);
    const auto lines = lines_of(err.text());
    // Warnings may go on with the pretty-printed element, so the case lists just the leading lines
    // and more are accepted.
    ASSERT_GE(lines.size(), c.warning_lines.size()) << c.element;
    for (std::size_t i = 0; i < c.warning_lines.size(); ++i)
      EXPECT_EQ(lines[i], c.warning_lines[i]) << c.element;
    ASSERT_EQ(transports.size(), c.transports + 1) << c.element;
    // A kept faulty element has every level NONE; the good element is unaffected.
    if (c.transports == 1) {
      for (int level_of_c : transports[0]->levels) EXPECT_EQ(level_of_c, level::NONE) << c.element;
    }
    EXPECT_EQ(transports.back()->levels[component::UI], level::INFO);
  }
}

TEST_F(Log_config_test, the_url_warning_shows_the_element_pretty_printed) {
  Fd_capture err(2);
  hv::parse_log_transports(R"([{"url":5}])");
  // The styled text ends in a newline of its own and the warning adds another, hence the blank
  // line at the end.
  EXPECT_EQ(err.text(),
            "WARNING: url property doesn't exist or is not a string of\n{\n   \"url\" : 5\n}\n\n");
}

TEST_F(Log_config_test, object_members_are_outputs_in_key_order_and_names_take_any_case) {
  const std::string config = R"({
    // comments are allowed
    "b": {"url":"console://ignored/rest","components":{"SYSTEM":{"maximum_log_level":"Trace"}}},
    "a": {"url":"console://","components":{"Evo":{"maximum_log_level":"WARNING"},
                                           "ui":{"maximum_log_level":"error"}}}
  })";
  const auto transports = hv::parse_log_transports(config);
  ASSERT_EQ(transports.size(), 2u);
  EXPECT_EQ(transports[0]->levels[component::EVO], level::WARNING);
  EXPECT_EQ(transports[0]->levels[component::UI], level::ERROR);
  EXPECT_EQ(transports[1]->levels[component::SYSTEM], level::TRACE);
}

TEST_F(Log_config_test, syntax_error_names_the_text) {
  const std::string bad = R"([{"url": )";
  try {
    hv::parse_log_config(bad);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    const std::string what = e.what();
    EXPECT_EQ(what.rfind("Error parsing log_config: * Line 1, Column", 0), 0u) << what;
    // The message ends with a space, a quote, the text and a quote, which is three characters more
    // than the text itself.
    EXPECT_EQ(what.substr(what.size() - bad.size() - 3), " '" + bad + "'");
  }
}

TEST_F(Log_config_test, scope_lifecycle_and_configuration_text) {
  EXPECT_EQ(hv::dlog_config_text(), "[]\n");
  hv::dlog_configure(R"([{"url":"console://"}])");  // no logger: nothing happens
  EXPECT_FALSE(hv::dlog_state());

  const std::string first = R"([{"url":"console://","components":{"evo":{"maximum_log_level":"info"}}}])";
  // Names another component than the first text, so dlog_should_log tells which of the two is in
  // force.
  const std::string second = R"([{"url":"console://","components":{"ui":{"maximum_log_level":"trace"}}}])";
  {
    hv::dlog_scope owner(first);
    EXPECT_EQ(hv::dlog_config_text(), first);
    {
      // While the first scope owns the logger, a second one neither applies its text nor, when it
      // ends, takes the logger down.
      hv::dlog_scope later(second);
      EXPECT_FALSE(later.owns());
      EXPECT_EQ(hv::dlog_config_text(), first);
    }
    EXPECT_TRUE(hv::dlog_should_log(component::EVO, level::INFO));

    hv::dlog_configure(second);
    EXPECT_EQ(hv::dlog_config_text(), second);
    // A new configuration replaces the old one instead of being merged with it, so EVO has lost
    // the level it had from the first text.
    EXPECT_FALSE(hv::dlog_should_log(component::EVO, level::ERROR));
    EXPECT_TRUE(hv::dlog_should_log(component::UI, level::TRACE));

    // A syntax error leaves the configuration as it was.
    const auto transports_before = hv::dlog_state()->transports;
    EXPECT_THROW(hv::dlog_configure("[{"), std::runtime_error);
    EXPECT_EQ(hv::dlog_config_text(), second);
    // Compares the shared pointers, so the very same transport objects must still be in place, not
    // equal new ones.
    EXPECT_EQ(hv::dlog_state()->transports, transports_before);
    EXPECT_TRUE(hv::dlog_should_log(component::UI, level::TRACE));
  }
  EXPECT_FALSE(hv::dlog_state());
  // Without a logger even level NONE is refused. A logger that has no transports lets NONE
  // through, as the failed start below shows.
  EXPECT_FALSE(hv::dlog_should_log(component::UI, level::NONE));
  EXPECT_EQ(hv::dlog_config_text(), "[]\n");
}

TEST_F(Log_config_test, failed_start_leaves_a_logger_without_transports) {
  // The constructor throws, so no destructor runs for this scope and the logger it had already set
  // up stays behind, without transports.
  EXPECT_THROW(hv::dlog_scope("[{"), std::runtime_error);
  auto state = hv::dlog_state();
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->transports.empty());
  EXPECT_TRUE(hv::dlog_should_log(component::EVO, level::NONE));
  EXPECT_FALSE(hv::dlog_should_log(component::EVO, level::ERROR));
}

TEST_F(Log_config_test, file_paths_are_completed_with_the_log_directory) {
  Scratch_directory dir;
  const std::string logs = (dir.path / "logs").string();
  hv::set_log_directory(logs);
  EXPECT_TRUE(fs::is_directory(logs));
  EXPECT_EQ(hv::log_directory(), logs);
  // Opening a log file doesn't create its parent directories, so the test has to make this one
  // itself.
  fs::create_directories(dir.path / "logs" / "sub");

  // A relative path is joined to the log directory, while an absolute one is used unchanged even
  // though a log directory is set.
  const struct {
    std::string url;
    std::string path;
  } cases[] = {
      {"file://sub/a.log", logs + "/sub/a.log"},
      {"file://" + (dir.path / "abs.log").string(), (dir.path / "abs.log").string()},
  };
  for (const auto& c : cases) {
    Fd_capture out(1);
    auto transport = hv::make_log_transport(c.url);
    EXPECT_EQ(out.text(), "INFO: Writing logfile " + c.path + " (file_transport)\n");
    auto* file = dynamic_cast<hv::file_transport*>(transport.get());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->path(), c.path);
    // Making the transport already opens the file, so it exists before anything has been logged.
    EXPECT_TRUE(fs::exists(c.path));
  }

  // With no log directory the path is taken as it stands, relative to the working directory.
  hv::set_log_directory("");
  // The working directory belongs to the whole process, so it is saved here and put back after the
  // block.
  const fs::path cwd = fs::current_path();
  fs::current_path(dir.path);
  {
    Fd_capture out(1);
    auto transport = hv::make_log_transport("file://logs/b.log");
    out.text();
    transport->stream() << "x";
    transport->stream().flush();
  }
  fs::current_path(cwd);
  EXPECT_EQ(file_text(dir.path / "logs" / "b.log"), "x");

  // An unknown scheme, or a file URL without the double slash, gives a null pointer and not an
  // exception, so callers have to check the result.
  EXPECT_FALSE(hv::make_log_transport("syslog://x"));
  EXPECT_FALSE(hv::make_log_transport("file:/x"));
}

TEST_F(Log_config_test, log_directory_that_cannot_be_created_keeps_the_old_one) {
  Scratch_directory dir;
  hv::set_log_directory(dir.path.string());
  // A regular file stands where a parent directory would be needed, so creating "sub" below it
  // must fail.
  std::ofstream((dir.path / "plain").string()) << "x";
  EXPECT_THROW(hv::set_log_directory((dir.path / "plain" / "sub").string()), fs::filesystem_error);
  EXPECT_EQ(hv::log_directory(), dir.path.string());
}

TEST_F(Log_config_test, file_transport_appends_and_reopens_after_rotation) {
  Scratch_directory dir;
  const fs::path log = dir.path / "run.log";
  // The line already in the file shows that the transport appends: truncating on open would lose
  // "old".
  hv::write_text_file("old\n", log.string());
  std::string config;
  {
    Fd_capture out(1);
    // With false the text has no console output, so the log lines go to the file alone.
    config = hv::default_log_config(log.string(), false);
    hv::dlog_scope scope(config);
    out.text();
    HV_DLOG(component::EVO, level::DEBUG, "first");
    // A rename doesn't affect a file that is already open: lines would go on into run.log.1 until
    // the reopen opens run.log by name again.
    fs::rename(log, dir.path / "run.log.1");
    hv::dlog_reopen();
    HV_DLOG(component::EVO, level::DEBUG, "second");
    HV_DLOG(component::EVO, level::TRACE, "not written");
  }
  // Expected split: "old" and "first" in the renamed file, "second" alone in the new one, and the
  // TRACE line in neither, because the file's maximum is DEBUG.
  const auto rotated = lines_of(file_text(dir.path / "run.log.1"));
  ASSERT_EQ(rotated.size(), 2u);
  EXPECT_EQ(rotated[0], "old");
  EXPECT_NE(rotated[1].find("[DEBUG] <EVO> first"), std::string::npos);
  const auto fresh = lines_of(file_text(log));
  ASSERT_EQ(fresh.size(), 1u);
  EXPECT_NE(fresh[0].find("[DEBUG] <EVO> second"), std::string::npos);
}

TEST_F(Log_config_test, file_that_cannot_be_opened_loses_lines_until_a_reopen_succeeds) {
  Scratch_directory dir;
  const fs::path log = dir.path / "later" / "run.log";
  // The directory "later" doesn't exist yet. Construction must not throw; the stream is merely
  // left in a failed state, so what is written to it is lost.
  hv::file_transport transport(log.string());
  EXPECT_TRUE(transport.stream().fail());
  fs::create_directories(log.parent_path());
  // The reopen has to clear the failed state too, or writes would still be dropped although the
  // file is now open.
  transport.reopen();
  EXPECT_TRUE(transport.stream().good());
  transport.stream() << "kept\n";
  transport.stream().flush();
  EXPECT_EQ(file_text(log), "kept\n");
}

TEST(Log_config_builders, transport_texts_list_the_names_and_set_levels) {
  const Json::Value plain = hv::parse_json(hv::make_transport_config("console://"));
  EXPECT_EQ(plain["url"].asString(), "console://");
  EXPECT_EQ(hv::get_json_string_list(plain, "available_components"), hv::log_component_names());
  EXPECT_EQ(hv::get_json_string_list(plain, "available_levels"),
            (std::vector<std::string>{"NONE", "ERROR", "WARNING", "INFO", "DEBUG", "TRACE"}));
  // The size and the name at 38 guard the numbering: a component inserted before SYSTEM would
  // shift its number and those after it.
  EXPECT_EQ(hv::log_component_names().size(), 41u);
  EXPECT_EQ(hv::log_component_names()[38], "SYSTEM");
  // The lists of names are there for the reader of the text; no level is set until a "components"
  // member is added.
  EXPECT_FALSE(plain.isMember("components"));

  std::string text = hv::make_transport_config("console://");
  // Rewrites the text in place. Wrapping it in brackets below makes it the list of outputs that
  // the parser takes.
  hv::set_transport_component_level(text, component::HTTP_CLIENT, level::WARNING);
  const auto transports = hv::parse_log_transports("[" + text + "]");
  ASSERT_EQ(transports.size(), 1u);
  for (int c = 0; c < hv::log_component_count; ++c)
    EXPECT_EQ(transports[0]->levels[c], c == component::HTTP_CLIENT ? level::WARNING : level::NONE);
  EXPECT_EQ(hv::parse_json(text)["components"]["HTTP_CLIENT"]["maximum_log_level"].asString(),
            "WARNING");
}

TEST(Log_config_builders, default_config_has_console_at_info_and_file_at_debug) {
  const Json::Value without = hv::parse_json(hv::default_log_config("/var/tmp/p.log", false));
  ASSERT_TRUE(without.isArray());
  ASSERT_EQ(without.size(), 1u);
  EXPECT_EQ(without[0]["url"].asString(), "file:///var/tmp/p.log");

  Scratch_directory dir;
  const std::string path = (dir.path / "p.log").string();
  const std::string text = hv::default_log_config(path, true);
  EXPECT_EQ(text.back(), '\n');
  EXPECT_NE(text.find("\n   "), std::string::npos);  // styled: three spaces per level
  std::vector<std::shared_ptr<hv::log_transport>> transports;
  {
    // Captures the notice about the log file, which would otherwise land in the test's own output.
    Fd_capture out(1);
    transports = hv::parse_log_transports(text);
  }
  ASSERT_EQ(transports.size(), 2u);
  EXPECT_NE(dynamic_cast<hv::console_transport*>(transports[0].get()), nullptr);
  auto* file = dynamic_cast<hv::file_transport*>(transports[1].get());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->path(), path);
  for (int c = 0; c < hv::log_component_count; ++c) {
    EXPECT_EQ(transports[0]->levels[c], level::INFO);
    EXPECT_EQ(transports[1]->levels[c], level::DEBUG);
  }
}

TEST_F(Log_config_test, scope_from_a_log_file_writes_console_and_file) {
  Scratch_directory dir;
  const fs::path log = dir.path / "p.log";
  Fd_capture out(1);
  {
    // The dlog_log_file wrapper selects the constructor that takes a path; a plain string is taken
    // as configuration text.
    hv::dlog_scope scope(hv::dlog_log_file{log.string()});
    EXPECT_TRUE(scope.owns());
    EXPECT_EQ(hv::dlog_config_text(), hv::default_log_config(log.string(), true));
    HV_DLOG(component::MISC, level::DEBUG, "file only");
    HV_DLOG(component::MISC, level::INFO, "both");
  }
  const auto console = lines_of(out.text());
  // The notice and the INFO line. The DEBUG line is above the console's maximum, whereas the file,
  // at DEBUG, receives both.
  ASSERT_EQ(console.size(), 2u);
  EXPECT_EQ(console[0], "INFO: Writing logfile " + log.string() + " (file_transport)");
  EXPECT_NE(console[1].find("[INFO] <MISC> both"), std::string::npos);
  const auto file = lines_of(file_text(log));
  ASSERT_EQ(file.size(), 2u);
  EXPECT_NE(file[0].find("[DEBUG] <MISC> file only"), std::string::npos);
}

TEST(Text_files, round_trip_and_failures) {
  Scratch_directory dir;
  const std::string path = (dir.path / "t.bin").string();
  // The explicit length of 7 keeps the zero byte and what follows; without it the string would end
  // after 4 characters. The carriage return checks that line ends aren't translated.
  const std::string bytes = std::string("a\r\nb\0c\n", 7);
  // Writes 17 characters first, so the 7 bytes that follow read back correctly only if the file is
  // truncated.
  EXPECT_TRUE(hv::write_text_file("longer text first", path));
  EXPECT_TRUE(hv::write_text_file(bytes, path));
  std::string read = "previous";
  EXPECT_TRUE(hv::read_text_file(read, path));
  EXPECT_EQ(read, bytes);

  const std::string missing = (dir.path / "no" / "t.bin").string();
  EXPECT_FALSE(hv::write_text_file("x", missing));
  std::string unchanged = "keep";
  EXPECT_FALSE(hv::read_text_file(unchanged, missing));
  EXPECT_EQ(unchanged, "keep");
}

TEST(Text_files, write_failure_is_not_reported_as_success) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // Opening /dev/full succeeds and the writes fail for lack of space, so the function must check
  // the stream after writing, not just after opening.
  EXPECT_FALSE(hv::write_text_file(std::string(100000, 'x'), "/dev/full"));
}

}  // namespace log_config_test
