/*
 * Reads a whole fixture file into a string, from under the TARVOK_TEST_DATA folder.
 */
#include "support/test_data.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

// Binary mode keeps line endings as stored; an empty file yields an empty string, not an
// exception.
std::string TestData(std::string_view path) {
  std::string full = std::string(TARVOK_TEST_DATA) + "/" + std::string(path);
  std::ifstream in(full, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read the test data " + full);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}
