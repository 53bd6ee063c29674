#pragma once
// A comma-decimal process locale for the tests of text that must not follow it.

#include <locale>
#include <stdexcept>

namespace plx_test {

// Makes a comma-decimal locale the global one while it lives; active() tells whether the
// locale is installed.
class Comma_locale {
 public:
  Comma_locale() : previous_(std::locale()) {
    try {
      std::locale::global(std::locale("de_DE.UTF-8"));
      active_ = true;
    } catch (const std::runtime_error&) {
    }
  }
  ~Comma_locale() { std::locale::global(previous_); }
  Comma_locale(const Comma_locale&) = delete;
  Comma_locale& operator=(const Comma_locale&) = delete;
  bool active() const { return active_; }

 private:
  std::locale previous_;
  bool active_ = false;
};

}  // namespace plx_test
