#pragma once
// The address of a party: scheme:user:password@host:port;params?headers.
#include "transport/message/sip_params.h"

namespace TSIP {

class SIPUri : public IStrObject {
 public:
  SIPUri() = default;
  // Parses at once; an unparsable text leaves what the parse reached.
  explicit SIPUri(const char* text) { Parse(text, 0); }

  tsip_string ToString(PrintOptions options = 0) const override;
  tsip_string TypeName() const override { return tsip_string("SIPUri"); }
  int Parse(const char* text, size_t length) override;
  int ParseView(std::string_view text);

  tsip_string scheme;
  tsip_string user;      // %-decoded
  tsip_string password;  // %-decoded
  tsip_string host;      // an IPv6 address without its brackets
  tsip_string port;
  TSIPParamList parameters;
  TSIPParamList headers;

 private:
  void Empty();
};

}  // namespace TSIP
