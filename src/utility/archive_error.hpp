#pragma once
// The error of a damaged archive: a field holds a value no writer produces (an operator id
// outside the catalogue, nesting past the limit, a negative count, ...). It is a Boost archive
// exception, so handlers of archive errors see it, but unlike the library's own
// other_exception, whose what() drops any text, it keeps the message saying what was wrong.

#include <boost/archive/archive_exception.hpp>

#include <string>
#include <utility>

namespace hv {

class archive_error : public boost::archive::archive_exception {
 public:
  explicit archive_error(std::string message)
      : boost::archive::archive_exception(other_exception), message_(std::move(message)) {}

  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

}  // namespace hv
