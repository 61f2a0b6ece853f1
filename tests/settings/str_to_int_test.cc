/*
 * Runs StrToInt over a table of texts, each paired with its value or with nothing, and compares
 * the result or the thrown error's message. The accepted forms are leading spaces, one optional
 * sign, then decimal digits or $ with hexadecimal digits.
 */
#include "settings/str_to_int.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

struct Case {
  const char* text;
  std::optional<std::int32_t> value;  // nothing: a conversion error
};

TEST(StrToInt, AcceptsExactlyTheDocumentedForms) {
  // Hexadecimal texts may fill all 32 bits, so $FFFFFFFF is -1, and a minus then turns that into
  // 1; decimal texts must fit the signed range, so 2147483648 is an error.
  const Case cases[] = {
      {"0", 0},
      {"15", 15},
      {"+7", 7},
      {"-3", -3},
      {"   42", 42},
      {"0000000000000000012", 12},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"+2147483647", 2147483647},
      {"$1E", 30},
      {"$1e", 30},
      {"$FFFFFFFF", -1},
      {"$7fffffff", 2147483647},
      {"$80000000", INT32_MIN},
      {"-$10", -16},
      {"+$10", 16},
      {"-$FFFFFFFF", 1},
      {"-$80000000", INT32_MIN},
      {"$000000000001", 1},
      {"  -$a", -10},
      {"", std::nullopt},
      {" ", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"$", std::nullopt},
      {"-$", std::nullopt},
      {"ten", std::nullopt},
      {"5 ", std::nullopt},
      {"\t5", std::nullopt},
      {"5x", std::nullopt},
      {"0x10", std::nullopt},
      {"+-5", std::nullopt},
      {"--5", std::nullopt},
      {"- 5", std::nullopt},
      {"$ 1", std::nullopt},
      {"$G", std::nullopt},
      {"$100000000", std::nullopt},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"1.5", std::nullopt},
      {"1e3", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("text: '") + c.text + "'");
    if (c.value) {
      EXPECT_EQ(StrToInt(c.text), *c.value);
    } else {
      // The message is compared too, which EXPECT_THROW alone would not do.
      try {
        (void)StrToInt(c.text);
        ADD_FAILURE() << "no error";
      } catch (const ConvertError& e) {
        EXPECT_EQ(e.what(), std::string("'") + c.text + "' is not a valid integer value");
      }
    }
  }
}

}  // namespace
