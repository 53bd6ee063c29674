#pragma once
// The exception type of the utility layer: a short message saying what went wrong, and a
// separate detail text holding the data it went wrong on, so that a handler can show the
// message and log the details.

#include <exception>
#include <string>
#include <utility>

namespace hv {

class detailed_error : public std::exception {
 public:
  detailed_error(std::string message, std::string details)
      : message_(std::move(message)), details_(std::move(details)) {}
  ~detailed_error() override = default;

  const char* what() const noexcept override { return message_.c_str(); }
  // The detail text; valid as long as the exception object lives.
  virtual const char* get() const noexcept { return details_.c_str(); }

 private:
  std::string message_;
  std::string details_;
};

// A JSON text could not be parsed.
class json_parse_error : public detailed_error {
 public:
  using detailed_error::detailed_error;
};

// A JSON value has the wrong type for a caller that converts it.
class json_conversion_error : public detailed_error {
 public:
  using detailed_error::detailed_error;
};

}  // namespace hv
