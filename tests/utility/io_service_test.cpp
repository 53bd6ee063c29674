#include "utility/io_service.hpp"

#include "task_test_support.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using namespace plx_test;
namespace asio = boost::asio;

TEST(GlobalIoService, ExistsOnlyWhileTheOwningGuardLives) {
  EXPECT_EQ(hv::global_io_service(), nullptr);
  {
    hv::Global_io_service_guard guard(true);
    EXPECT_TRUE(guard.owns());
    ASSERT_NE(hv::global_io_service(), nullptr);
    Counter ran;
    asio::post(*hv::global_io_service(), [&] { ran.add(); });
    EXPECT_TRUE(ran.wait_for(1)) << "the service thread runs handlers";
  }
  EXPECT_EQ(hv::global_io_service(), nullptr);
}

// A later guard never replaces a live service, whether or not the first one started a thread.
TEST(GlobalIoService, SecondGuardDoesNothing) {
  for (bool first_starts_thread : {true, false}) {
    SCOPED_TRACE(first_starts_thread);
    auto first = std::make_unique<hv::Global_io_service_guard>(first_starts_thread);
    asio::io_context* service = hv::global_io_service();
    ASSERT_NE(service, nullptr);
    auto second = std::make_unique<hv::Global_io_service_guard>(true);
    EXPECT_FALSE(second->owns());
    EXPECT_EQ(hv::global_io_service(), service);
    second.reset();
    EXPECT_EQ(hv::global_io_service(), service);
    EXPECT_FALSE(service->stopped());
    if (first_starts_thread) {
      Counter ran;
      asio::post(*service, [&] { ran.add(); });
      EXPECT_TRUE(ran.wait_for(1)) << "the first guard's thread still serves";
    }
    first.reset();
    EXPECT_EQ(hv::global_io_service(), nullptr);
  }
}

TEST(GlobalIoService, OwningGuardInterruptsAPendingSocketWait) {
  auto guard = std::make_unique<hv::Global_io_service_guard>(true);
  asio::io_context& io = *hv::global_io_service();
  // The pending operation owns the acceptor, so the service's shut-down releases it.
  auto acceptor = std::make_shared<asio::ip::tcp::acceptor>(
      io, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  auto accepted = std::make_shared<bool>(false);
  acceptor->async_accept([acceptor, accepted](boost::system::error_code ec, asio::ip::tcp::socket) {
    if (!ec) *accepted = true;
  });
  std::weak_ptr<asio::ip::tcp::acceptor> watch = acceptor;
  acceptor.reset();
  finish_within(10s, [&] { guard.reset(); }, "guard destruction with a pending accept");
  EXPECT_EQ(hv::global_io_service(), nullptr);
  EXPECT_TRUE(watch.expired());
  EXPECT_FALSE(*accepted);
}

TEST(GlobalIoServiceSlow, HandlerFailureIsPrintedAndServiceResumesAfterAPause) {
  hv::Global_io_service_guard guard(true);
  asio::io_context& io = *hv::global_io_service();
  Counter timer_ran;
  std::optional<std::chrono::steady_clock::time_point> thrown_at, timer_at;
  // Pending when the other handler fails; it runs after the pause, not at its expiry.
  asio::steady_timer timer(io, std::chrono::milliseconds(200));
  timer.async_wait([&](boost::system::error_code) {
    timer_at = std::chrono::steady_clock::now();
    timer_ran.add();
  });
  testing::internal::CaptureStderr();
  asio::post(io, [&] {
    thrown_at = std::chrono::steady_clock::now();
    throw std::runtime_error("oops");
  });
  const bool ran = timer_ran.wait_for(1, 10s);
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ran);
  EXPECT_EQ(err, "Exception in the global io service: oops\n");
  ASSERT_TRUE(thrown_at && timer_at);
  EXPECT_GE(*timer_at - *thrown_at, 900ms) << "the service pauses about a second";
}

// A failure with nothing else pending must not leave the service stopped after the pause.
TEST(GlobalIoServiceSlow, ServiceStillRunsHandlersAfterAFailureWithNothingPending) {
  hv::Global_io_service_guard guard(true);
  asio::io_context& io = *hv::global_io_service();
  Counter failed;
  testing::internal::CaptureStderr();
  asio::post(io, [&] {
    failed.add();
    throw std::runtime_error("oops");
  });
  ASSERT_TRUE(failed.wait_for(1));
  // Past the one-second pause, so that nothing is pending when the failed cycle ends. A
  // slower service thread only makes the test less sensitive, never fail.
  std::this_thread::sleep_for(2s);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "Exception in the global io service: oops\n");
  EXPECT_FALSE(io.stopped());
  Counter ran;
  asio::post(io, [&] { ran.add(); });
  EXPECT_TRUE(ran.wait_for(1)) << "the service thread still serves";
}

}  // namespace
