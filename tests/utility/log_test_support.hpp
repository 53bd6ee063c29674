#pragma once
// Shared pieces of the logging tests: a transport that keeps its lines in memory, a fixture
// that starts every test with the component logger ended, and a capture of a standard stream
// at the file-descriptor level.

#include "utility/log.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace plx_test {

class String_transport : public hv::log_transport {
public:
  void reopen() override { ++reopens; }
  std::ostream& stream() override { return out; }
  void write_event() override { ++events; }

  std::vector<std::string> lines() const {
    std::vector<std::string> result;
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
  }

  std::ostringstream out;
  int reopens = 0;
  int events = 0;
};

// The component logger is process-wide; every test starts and ends without one.
class Component_logger_test : public ::testing::Test {
protected:
  void SetUp() override { hv::dlog_stop(); }
  void TearDown() override { hv::dlog_stop(); }
};

// Redirects file descriptor 1 or 2 into a temporary file until text() is called.
class Fd_capture {
public:
  explicit Fd_capture(int fd) : fd_(fd) {
    flush_streams();
    file_ = std::tmpfile();
    saved_ = ::dup(fd_);
    ::dup2(::fileno(file_), fd_);
  }
  ~Fd_capture() {
    restore();
    if (file_ != nullptr) std::fclose(file_);
  }
  Fd_capture(const Fd_capture&) = delete;
  Fd_capture& operator=(const Fd_capture&) = delete;

  // Ends the capture and returns everything written meanwhile.
  std::string text() {
    restore();
    std::string result;
    std::rewind(file_);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;)
      result.append(buffer, n);
    return result;
  }

private:
  static void flush_streams() {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
  }
  void restore() {
    if (saved_ < 0) return;
    flush_streams();
    ::dup2(saved_, fd_);
    ::close(saved_);
    saved_ = -1;
  }

  int fd_;
  int saved_ = -1;
  std::FILE* file_ = nullptr;
};

}  // namespace plx_test
