#pragma once
// The digest headers: credentials (Authorization, Proxy-Authorization),
// challenges (WWW-Authenticate, Proxy-Authenticate) and Authentication-Info.
// Values are kept as on the wire: a quoted value keeps its double quotes.
#include "transport/message/tsip_string.h"

namespace TSIP {

class TSIPAuthorization : public IStrObject {
 public:
  tsip_string ToString(PrintOptions options = 0) const override;
  tsip_string TypeName() const override { return tsip_string("TSIPAuthorization"); }
  int Parse(const char* text, size_t length) override;

  tsip_string scheme;
  tsip_string userName;
  tsip_string realm;
  tsip_string nonce;
  tsip_string uri;
  tsip_string response;
  tsip_string digest;
  tsip_string algorithm;
  tsip_string clientNonce;
  tsip_string opaque;
  tsip_string qop;
  tsip_string nonceCount;
};

class TSIPWWWAuthenticate : public IStrObject {
 public:
  tsip_string ToString(PrintOptions options = 0) const override;
  tsip_string TypeName() const override { return tsip_string("TSIPWWWAuthenticate"); }
  int Parse(const char* text, size_t length) override;

  tsip_string scheme;
  tsip_string realm;
  tsip_string domain;
  tsip_string nonce;
  tsip_string opaque;
  tsip_string stale;
  tsip_string algorithm;
  tsip_string qop;
};

class TSIPAuthenticationInfo : public IStrObject {
 public:
  tsip_string ToString(PrintOptions options = 0) const override;
  tsip_string TypeName() const override { return tsip_string("TSIPAuthenticationInfo"); }
  int Parse(const char* text, size_t length) override;

  tsip_string nextNonce;
  tsip_string qop;
  tsip_string responseAuth;
  tsip_string clientNonce;
  tsip_string nonceCount;
};

// Readers of one digest parameter at `position`: 0 when the header is
// malformed; otherwise 1 with next set to where reading goes on, or null
// when the header is complete.
int ReadQuotedParam(const char* name, const char* position, tsip_string& field, const char** next);
int ReadTokenParam(const char* name, const char* position, tsip_string& field, const char** next);

}  // namespace TSIP
