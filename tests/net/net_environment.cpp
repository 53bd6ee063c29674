// Every network test runs its connections on the global I/O service, started once for the
// test program and stopped after the last test.

#include "utility/io_service.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace {

class Io_service_environment : public ::testing::Environment {
 public:
  void SetUp() override { guard_ = std::make_unique<hv::Global_io_service_guard>(true); }
  void TearDown() override { guard_.reset(); }

 private:
  std::unique_ptr<hv::Global_io_service_guard> guard_;
};

[[maybe_unused]] ::testing::Environment* const io_environment =
    ::testing::AddGlobalTestEnvironment(new Io_service_environment);

}  // namespace
