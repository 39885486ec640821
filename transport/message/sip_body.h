#pragma once
// Message bodies: a plain byte body, and one part of a multipart body.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "transport/message/sip_headers.h"

namespace TSIP {

class TSIPBody : public IStrObject {
 public:
  tsip_string ToString(PrintOptions = 0) const override { return tsip_string(); }
  tsip_string TypeName() const override { return tsip_string("TSIPBody"); }
  int Parse(const char*, size_t) override { return 0; }

  const char* Data() const { return data.empty() ? "" : data.data(); }
  uint32_t Length() const { return length; }

  std::vector<char> data;  // the bytes and a terminating zero
  uint32_t length = 0;
  TSIPParamList partHeaders;
  TSIPContentType contentType;
};

class TSIPSimpleBody : public TSIPBody {
 public:
  TSIPSimpleBody() = default;
  TSIPSimpleBody(const char* bytes, size_t length) { Parse(bytes, length); }
  // The bytes (up to a first zero byte, as every printed text).
  tsip_string ToString(PrintOptions = 0) const override { return tsip_string(Data()); }
  tsip_string TypeName() const override { return tsip_string("TSIPSimpleBody"); }
  // Takes exactly `length` bytes.
  int Parse(const char* bytes, size_t length) override;
};

// One part of a multipart body: its own header lines, then its content.
class TSIPMimeBody : public TSIPBody {
 public:
  tsip_string ToString(PrintOptions = 0) const override { return tsip_string(Data()); }
  tsip_string TypeName() const override { return tsip_string("TSIPMimeBody"); }
  // The part runs for `length` bytes from `bytes`.
  int Parse(const char* bytes, size_t length) override;
};

}  // namespace TSIP
