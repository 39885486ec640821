#pragma once
// MD5 (RFC 1321) with its result as 32 lowercase hexadecimal digits, and the
// digest that proves a password: MD5 of "first:second".
#include <cstddef>
#include <cstdint>

#include "transport/message/tsip_string.h"

namespace TSIP {

class TSIPMD5 {
 public:
  TSIPMD5() { Reset(); }

  void Reset();
  void Update(const void* data, size_t length);
  // Ends the computation and writes the result text; returns it.
  const char* Finish();

  // Digest of a zero-terminated text (without the zero). The result stays
  // valid as long as the object (until its next digest).
  const char* Digest(const char* text);
  const char* Digest(const void* data, size_t length);
  const char* Result() const { return result_; }
  const uint8_t* Raw() const { return raw_; }

 private:
  void Transform(const uint8_t block[64]);

  uint32_t state_[4];
  uint64_t bitCount_;
  uint8_t buffer_[64];
  uint8_t raw_[16];
  char result_[33];
};

tsip_string DigestOf(const char* first, const char* second);

}  // namespace TSIP
