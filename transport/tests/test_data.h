#pragma once
// Reads fixtures from the project's test data folder (KV_TEST_DATA).
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace TSIP::testing {

inline std::string TestDataPath(const std::string& relative) {
  const char* root = std::getenv("KV_TEST_DATA");
  return std::string(root ? root : "testdata") + "/" + relative;
}

inline std::string ReadTestFile(const std::string& relative) {
  std::ifstream in(TestDataPath(relative), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace TSIP::testing
