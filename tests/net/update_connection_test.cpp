// The update check against our loopback update service on 127.0.0.1: the exchange, the header
// the service receives, the fall-through from port to port, the faulty services, certificate
// verification, the time limit, and the log once the check has returned.

#include "net/update_check.hpp"
#include "net/update_connection.hpp"
#include "net/wire_records.hpp"
#include "support/test_pki.hpp"
#include "support/update_service.hpp"

#include <boost/asio/post.hpp>
#include <boost/property_tree/ptree.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace update_connection_test {

using boost::property_tree::ptree;
using plx_test::Update_service;
using Mode = Update_service::Mode;
using namespace std::chrono_literals;

// The log's lines without the logger's time stamps and date lines.
std::vector<std::string> lines_of(const std::string& log) {
  // Matches a prefix such as "9:05:12.345PM> ", including its trailing blank. The hour may have
  // one digit or two.
  static const std::regex stamp(R"(^\d{1,2}:\d{2}:\d{2}\.\d+[AP]M> )");
  static const std::regex date(R"(^\d{4}-[A-Z][a-z]{2}-\d{2}$)");
  std::vector<std::string> lines;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    // The stamp goes first, so a date line is dropped whether or not a stamp stands before it.
    line = std::regex_replace(line, stamp, "", std::regex_constants::format_first_only);
    if (!std::regex_match(line, date)) lines.push_back(line);
  }
  return lines;
}

bool has_line_starting(const std::vector<std::string>& lines, const std::string& start) {
  for (const std::string& line : lines)
    if (line.starts_with(start)) return true;
  return false;
}

// The log names the address twice, and with the numeric host used here both places hold the same
// text.
std::string trying(int port) {
  const std::string at = "127.0.0.1:" + std::to_string(port);
  return "Trying: " + at + " (" + at + ")";
}

// Lets every completion that the I/O thread has queued so far run.
void drain_io_service() {
  // One round runs what was queued before its own handler. A completion may queue another, which
  // the following round catches, so three rounds cover short chains. Calling this from the I/O
  // thread would block it on its own work.
  for (int round = 0; round < 3; ++round) {
    std::promise<void> ran;
    boost::asio::post(net::io_service(), [&ran] { ran.set_value(); });
    ran.get_future().wait();
  }
}

// Holds the trees that both sides exchange and the file of the authority the client trusts. Each
// test gets fresh copies, so a check that changes a tree can't affect another test.
class Update_check : public ::testing::Test {
 protected:
  Update_check() : ca_file_(pem_.write("ca.pem", plx_test::test_pki().ca.certificate)) {
    client_.put("client.version", "1.24.0");
    client_.put("client.build", "9367");
    // The blank, the line break and the two-byte UTF-8 letters make the exchange prove that it
    // carries such values unchanged.
    client_.put("client.note", "two words\nand a line, \xC3\xA9t\xC3\xA9");
    // These use add() because put() would overwrite the first entry; the two equal keys check that
    // duplicates and their order survive.
    client_.add("usage.entry", "first");
    client_.add("usage.entry", "second");
    answer_.put("latest.version", "1.25.0");
    answer_.put("latest.build", "9400");
    answer_.put("latest.release_notes", "Faster fits.\nFewer clicks.");
    answer_.put("latest.download_url", "https://example.invalid/plexadyne");
    // Differs from answer_ in key and value, so a comparison can tell an untouched tree from a
    // replaced one.
    before_.put("a", "1");
  }

  net::Update_endpoint endpoint(std::vector<int> ports, std::chrono::milliseconds limit = 10s) const {
    return net::Update_endpoint{"127.0.0.1", std::move(ports), ca_file_, limit};
  }

  // Must be declared before ca_file_: members are initialized in this order, and ca_file_ comes
  // from writing into this directory.
  plx_test::Pem_directory pem_;
  std::string ca_file_;
  ptree client_;
  ptree answer_;
  ptree before_;  // what the caller's update tree held before the check
};

TEST_F(Update_check, FallsThroughAClosedPortToTheService) {
  const int closed = plx_test::closed_port();
  Update_service service(answer_);
  ptree update = before_;
  std::ostringstream log;

  ASSERT_TRUE(net::check_for_updates(log, client_, update, endpoint({closed, service.port()})));

  // Equality also shows that the old entry "a" is gone: the answer replaces the caller's tree and
  // is not merged into it.
  EXPECT_EQ(update, answer_);
  // The whole log is compared in order, so an additional or misplaced line fails too. Each attempt
  // ends with its own "Disconnected", even the one that never connected.
  const std::vector<std::string> expected{"Checking for updates...",
                                          trying(closed),
                                          "Couldn't connect: Connection refused",
                                          "Disconnected",
                                          "Checking for updates...",
                                          trying(service.port()),
                                          "Connected to: 127.0.0.1:" + std::to_string(service.port()),
                                          "Handshake successful",
                                          "Disconnected"};
  EXPECT_EQ(lines_of(log.str()), expected);
  // Only the attempt that connected may have delivered the client's tree.
  ASSERT_EQ(service.received_trees().size(), 1u);
  EXPECT_EQ(service.received_trees()[0], client_);
  EXPECT_TRUE(service.faults().empty());
}

TEST_F(Update_check, AllPortsDownLeavesTheTreeAsItWas) {
  ptree update = before_;
  std::ostringstream log;

  EXPECT_FALSE(net::check_for_updates(
      log, client_, update, endpoint({plx_test::closed_port(), plx_test::closed_port(), plx_test::closed_port()})));

  EXPECT_EQ(update, before_);
  const std::vector<std::string> lines = lines_of(log.str());
  // Three of each for three ports: every port is tried once, and a refusal does not end the check
  // early.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Checking for updates..."), 3);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Couldn't connect: Connection refused"), 3);
}

TEST_F(Update_check, OneAttemptAtAPort) {
  Update_service service(answer_);
  ptree update = before_;
  std::ostringstream log;
  EXPECT_TRUE(net::check_for_updates_at(log, "127.0.0.1", service.port(), client_, update, ca_file_));
  EXPECT_EQ(update, answer_);

  const int closed = plx_test::closed_port();
  ptree untouched = before_;
  std::ostringstream refused;
  // The exact log below ends after the first refusal, so this call makes no second attempt.
  EXPECT_FALSE(net::check_for_updates_at(refused, "127.0.0.1", closed, client_, untouched, ca_file_));
  EXPECT_EQ(untouched, before_);
  EXPECT_EQ(lines_of(refused.str()),
            (std::vector<std::string>{"Checking for updates...", trying(closed), "Couldn't connect: Connection refused",
                                      "Disconnected"}));
}

TEST_F(Update_check, TheServiceReceivesTheLibraryArchiveUnderTheServiceHeader) {
  Update_service service(answer_);
  ptree update;
  std::ostringstream log;
  ASSERT_TRUE(net::check_for_updates_at(log, "127.0.0.1", service.port(), client_, update, ca_file_));

  ASSERT_EQ(service.received_archives().size(), 1u);
  const std::string received = service.received_archives()[0];
  const std::string written = net::record_text(client_);
  // Guards the offsets used below. If the library wrote a version number of another length,
  // cutting at 28 would no longer fall right behind it.
  ASSERT_EQ(written.substr(0, 28), "22 serialization::archive 18");
  EXPECT_TRUE(received.starts_with("22 serialization::archive 9 ")) << received.substr(0, 40);
  // "22 serialization::archive " has 26 characters, so the text before the body is 27 long with
  // "9" and 28 with "18". Both cuts begin at the blank behind the number, and everything from
  // there on must be equal.
  EXPECT_EQ(received.substr(27), written.substr(28));
  ASSERT_EQ(service.received_trees().size(), 1u);
  EXPECT_EQ(service.received_trees()[0], client_);
}

TEST_F(Update_check, TheHeaderRewriteReplacesTheWholeVersionNumber) {
  ptree client, update;
  std::ostringstream log;
  auto tls = std::make_shared<net::Client_tls_context>();
  // Never opened: the test calls the hook directly, so the host and port given here are not
  // contacted.
  auto connection = std::make_shared<net::Update_client_connection>(log, "127.0.0.1", "1", tls, client, update);
  struct Case {
    std::string before;
    std::string after;  // "" when the rewrite refuses the text
  };
  // One, two and three digits show that the number is replaced as a whole. Swapping a fixed two
  // characters would turn 123 into 93.
  const std::vector<Case> cases{
      {"22 serialization::archive 18 0 0 0 0 1 a", "22 serialization::archive 9 0 0 0 0 1 a"},
      {"22 serialization::archive 123 0 0 7", "22 serialization::archive 9 0 0 7"},
      {"22 serialization::archive 9 1", "22 serialization::archive 9 1"},
      {"22 serialization::archive 18", ""},  // no blank after the number: no body either
      {"22 serialization::archive x 0 0", ""},
      {"<?xml version=\"1.0\"?> serialization::archive 18 0", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    // Opened at the end, so the write position is where it would be after an archive had just been
    // written.
    std::ostringstream text(c.before, std::ios::ate);
    if (c.after.empty()) {
      EXPECT_THROW(connection->hack_write_archive(text), std::runtime_error) << c.before;
    } else {
      connection->hack_write_archive(text);
      // The rewrite can shorten the text, by two characters in the case of 123. This catches a
      // write position left at the start, which would overwrite the header.
      text << "+";  // later writes go behind the text
      EXPECT_EQ(text.str(), c.after + "+") << c.before;
    }
  }
}

// A faulty service on the first port ends its attempt with its line; the good one on the
// second port answers. Alone, the faulty one leaves the tree as it was.
TEST_F(Update_check, EachFaultyServiceEndsItsAttemptAndTheNextPortIsTried) {
  struct Case {
    Mode mode;
    std::string line;  // the start of the line that ends the first attempt
  };
  const std::vector<Case> cases{
      {Mode::wrong_hello, "Unrecognized handshake value: 12345"},
      {Mode::close_after_hello, "Error reading buffer size: "},
      {Mode::corrupt_answer, "Error extracting recieved object: "},
      {Mode::never_answer, "Update check timed out"},
  };
  // Long enough for the good service to answer on loopback, yet short, since the service that
  // never answers uses up all of it.
  const auto limit = 400ms;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Update_service faulty(answer_, c.mode);
    Update_service good(answer_);

    ptree alone = before_;
    std::ostringstream alone_log;
    const auto began = std::chrono::steady_clock::now();
    EXPECT_FALSE(
        net::check_for_updates_at(alone_log, "127.0.0.1", faulty.port(), client_, alone, ca_file_, limit));
    // A loose bound: it leaves room for a slow machine but fails if the 400 ms limit is ignored
    // and the attempt hangs.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
    EXPECT_EQ(alone, before_);
    // Only the start is compared, because some of these lines go on with an error text that can
    // vary.
    EXPECT_TRUE(has_line_starting(lines_of(alone_log.str()), c.line)) << alone_log.str();

    ptree update = before_;
    std::ostringstream log;
    ASSERT_TRUE(net::check_for_updates(log, client_, update, endpoint({faulty.port(), good.port()}, limit)));
    EXPECT_EQ(update, answer_);
    const std::vector<std::string> lines = lines_of(log.str());
    const auto fault = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(c.line); });
    // Asserted, not just expected, because the next search starts from this iterator. Each search
    // begins where the last one ended, which proves the order: the fault, a new attempt, then the
    // good port.
    ASSERT_NE(fault, lines.end()) << log.str();
    const auto second = std::find(fault, lines.end(), "Checking for updates...");
    ASSERT_NE(second, lines.end()) << log.str();
    EXPECT_NE(std::find(second, lines.end(), trying(good.port())), lines.end());
  }
}

// The service's certificate must lead to a trusted authority and name the host.
TEST_F(Update_check, AServiceThatFailsVerificationIsNotAnswered) {
  const auto& pki = plx_test::test_pki();
  // Both ports present the same bad identity, so falling through to the second one can't rescue
  // the check.
  for (const plx_test::Pem_identity* identity : {&pki.other_ca_server, &pki.wrong_name, &pki.self_signed}) {
    Update_service first(answer_, Mode::answer, *identity);
    Update_service second(answer_, Mode::answer, *identity);
    ptree update = before_;
    std::ostringstream log;

    EXPECT_FALSE(net::check_for_updates(log, client_, update, endpoint({first.port(), second.port()})));

    EXPECT_EQ(update, before_);
    const std::vector<std::string> lines = lines_of(log.str());
    // One failed handshake for each of the two ports: a verification failure also lets the next
    // port be tried.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.starts_with("Error in SSL handshake: "); }),
              2)
        << log.str();
    EXPECT_FALSE(has_line_starting(lines, "Handshake successful"));
    // The client's data must not reach a service whose certificate was refused.
    EXPECT_TRUE(first.received_trees().empty());
  }
}

TEST_F(Update_check, AnUnreadableCaFileIsAnExceptionOfTheAttempt) {
  Update_service service(answer_);
  ptree update = before_;
  std::ostringstream log;
  // Both entries name a running service, so a failure here can't come from a closed port.
  net::Update_endpoint unreadable = endpoint({service.port(), service.port()});
  unreadable.ca_file = pem_.path() + "/missing.pem";

  EXPECT_FALSE(net::check_for_updates(log, client_, update, unreadable));

  EXPECT_EQ(update, before_);
  const std::vector<std::string> lines = lines_of(log.str());
  ASSERT_EQ(lines.size(), 2u) << log.str();
  // The exception is the very first line, with no "Checking for updates..." before it.
  EXPECT_TRUE(lines[0].starts_with("Exception while checking for updates: ")) << lines[0];
  // Zero connections shows that the attempt fails before it reaches the network.
  EXPECT_EQ(service.accepted(), 0);
}

// Once the check has returned, the lines of operations still being aborted go nowhere: the
// read that the time limit cancelled reports after the return.
TEST_F(Update_check, NothingIsWrittenToTheLogAfterTheReturn) {
  Update_service silent(answer_, Mode::never_answer);
  ptree update = before_;
  std::ostringstream log;
  EXPECT_FALSE(net::check_for_updates_at(log, "127.0.0.1", silent.port(), client_, update, ca_file_, 200ms));
  // The stream stays alive here on purpose: a late line shows up as a difference from this copy
  // once the queued completions have run.
  const std::string at_return = log.str();
  drain_io_service();
  EXPECT_EQ(log.str(), at_return);
  const std::vector<std::string> lines = lines_of(at_return);
  // Keeps the index size() - 2 below from wrapping around when the log is too short.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "Update check timed out");
  EXPECT_EQ(lines.back(), "Disconnected");
}

// Run under AddressSanitizer: a late line into the destroyed stream would be reported.
TEST_F(Update_check, ALogDestroyedRightAfterTheReturnIsNeverWrittenAgain) {
  // This mode fails by itself without waiting for a time limit, which keeps 200 runs quick.
  // Repeating them gives a late completion many chances to meet a stream that is already gone.
  Update_service service(answer_, Mode::close_after_hello);
  const net::Update_endpoint at_service = endpoint({service.port()});
  for (int run = 0; run < 200; ++run) {
    // On the heap so that reset() can free it immediately after the check, before the service or
    // the I/O thread has necessarily finished.
    auto log = std::make_unique<std::ostringstream>();
    ptree update = before_;
    ASSERT_FALSE(net::check_for_updates(*log, client_, update, at_service));
    ASSERT_EQ(lines_of(log->str()).back(), "Disconnected") << log->str();
    log.reset();
  }
  // One connection is expected for each run. Waiting for them and then draining lets leftover
  // completions run inside this test, where a write to a freed log would be caught.
  EXPECT_TRUE(service.wait_finished(200, 10s));
  drain_io_service();
}

}  // namespace update_connection_test
