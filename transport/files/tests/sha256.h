#pragma once
// SHA-256 (FIPS 180-4) for comparing transferred files in tests.
#include <cstddef>
#include <cstdint>
#include <string>

namespace kvtest {

class Sha256 {
 public:
  Sha256();
  void Update(const void* data, size_t length);
  // 64 lowercase hexadecimal digits.
  std::string HexDigest();

 private:
  void Block(const uint8_t* block);
  uint32_t h_[8];
  uint8_t buffer_[64];
  size_t buffered_ = 0;
  uint64_t length_ = 0;
};

std::string Sha256OfFile(const std::string& path);

}  // namespace kvtest
