#include "http/impl/curl_registry.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "utility/log_test_support.hpp"

namespace {

using http::Curl_registry;

class CurlRegistry : public plx_test::Component_logger_test {
protected:
  void SetUp() override {
    Component_logger_test::SetUp();
    Curl_registry::destroy_instance();
  }
  void TearDown() override {
    Curl_registry::destroy_instance();
    Component_logger_test::TearDown();
  }
};

TEST_F(CurlRegistry, IdleHandlesAreReusedLowestFirst) {
  auto registry = Curl_registry::instance();
  EXPECT_FALSE(registry->is_initialized());
  auto* a = registry->acquire();
  auto* b = registry->acquire();
  EXPECT_TRUE(registry->is_initialized());
  EXPECT_EQ(registry->used_curls(), 2);
  registry->release(b);
  registry->release(a);
  EXPECT_EQ(registry->free_curls(), 2);
  EXPECT_EQ(registry->used_curls(), 0);
  EXPECT_EQ(registry->acquire(), std::min(a, b));
  EXPECT_EQ(registry->total_curls_created(), 2);
  EXPECT_EQ(registry->total_calls(), 5);
  EXPECT_EQ(Curl_registry::instance(), registry) << "one registry per process";
}

TEST_F(CurlRegistry, KeepsAtMostAHundredIdleHandles) {
  auto registry = Curl_registry::instance();
  std::vector<Curl_registry::Handle> lent;
  for (int i = 0; i < 101; ++i) lent.push_back(registry->acquire());
  for (int i = 0; i < 99; ++i) registry->release(lent[i]);
  EXPECT_EQ(registry->free_curls(), 99);
  registry->release(lent[99]);  // 99 idle: kept
  EXPECT_EQ(registry->free_curls(), 100);
  EXPECT_EQ(registry->total_curls_freed(), 0);
  registry->release(lent[100]);  // 100 idle: cleaned up
  EXPECT_EQ(registry->free_curls(), 100);
  EXPECT_EQ(registry->used_curls(), 0);
  EXPECT_EQ(registry->total_curls_freed(), 1);
  EXPECT_EQ(registry->total_curls_created(), 101);
}

TEST_F(CurlRegistry, EveryThousandthCallLogsTheCounters) {
  ASSERT_TRUE(hv::dlog_start());
  auto transport = std::make_shared<plx_test::String_transport>();
  transport->levels[hv::log_component::HTTP_CLIENT] = hv::log_level::DEBUG;
  hv::dlog_add_transport(transport);
  auto registry = Curl_registry::instance();
  for (int i = 0; i < 500; ++i) registry->release(registry->acquire());
  auto lines = transport->lines();
  ASSERT_EQ(lines.size(), 1u) << transport->out.str();
  // Counted before the call's own change: the 1000th call is the release of the one handle.
  EXPECT_NE(lines[0].find("<HTTP_CLIENT> Curl_registry free_curls 0, used_curls 1, total_calls "
                          "1000, total_curls_created 1, total_curls_freed 0"),
            std::string::npos)
      << lines[0];
  for (int i = 0; i < 500; ++i) registry->release(registry->acquire());
  lines = transport->lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find("total_calls 2000"), std::string::npos);
}

TEST_F(CurlRegistry, DestroyedRegistryIsReplacedByAFreshOne) {
  auto first = Curl_registry::instance();
  first->release(first->acquire());
  first.reset();
  Curl_registry::destroy_instance();
  auto second = Curl_registry::instance();
  EXPECT_FALSE(second->is_initialized());
  EXPECT_EQ(second->total_calls(), 0);
  EXPECT_EQ(second->free_curls(), 0);
}

}  // namespace
