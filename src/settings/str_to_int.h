#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

/// Raised for a command-line value that is not a number, or not one that
/// fits where it is going. what() is the whole message, without a full stop.
class ConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Reads `text` as a signed 32-bit integer: leading spaces, an optional sign,
/// then decimal digits or "$" and up to eight significant hexadecimal digits
/// (a 32-bit pattern, so "$FFFFFFFF" is -1). Nothing may follow the digits.
/// Throws ConvertError with "'<text>' is not a valid integer value" otherwise.
[[nodiscard]] std::int32_t StrToInt(std::string_view text);
