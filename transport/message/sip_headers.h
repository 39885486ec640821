#pragma once
// The header elements of a message: name-addr, Via, CSeq, Call-ID, media
// type and the value-with-parameters entries.
#include "transport/message/sip_uri.h"

namespace TSIP {

// From, To, Contact, Route, Record-Route.
class TSIPFromTo : public IStrObject {
 public:
  // Prints "display <address>;params"; a tag held only in `tag` is added to
  // the parameters on the first print.
  tsip_string ToString(PrintOptions options = 0) const override;
  tsip_string TypeName() const override { return tsip_string("TSIPFromTo"); }
  int Parse(const char* text, size_t length) override;

  tsip_string displayName;  // keeps its double quotes when it had them
  SIPUri address;
  mutable TSIPParamList parameters;
  tsip_string tag;
};

class TSIPVia : public IStrObject {
 public:
  tsip_string ToString(PrintOptions options = 0) const override;
  tsip_string TypeName() const override { return tsip_string("TSIPVia"); }
  int Parse(const char* text, size_t length) override;

  tsip_string version;
  tsip_string transport;
  tsip_string host;
  tsip_string port;
  tsip_string comment;
  TSIPParamList parameters;
};

class TSIPCSeq : public IStrObject {
 public:
  tsip_string ToString(PrintOptions options = 0) const override;
  tsip_string TypeName() const override { return tsip_string("TSIPCSeq"); }
  int Parse(const char* text, size_t length) override;

  tsip_string method;
  tsip_string number;  // as written
};

class TSIPCallId : public IStrObject {
 public:
  tsip_string ToString(PrintOptions options = 0) const override;
  tsip_string TypeName() const override { return tsip_string("TSIPCallId"); }
  int Parse(const char* text, size_t length) override;

  tsip_string identifier;
  tsip_string host;
};

// Content-Type and each Accept entry.
class TSIPContentType : public IStrObject {
 public:
  // "type/subtype;params", or "type/subtype " (one blank) without params.
  tsip_string ToString(PrintOptions options = 0) const override;
  tsip_string TypeName() const override { return tsip_string("TSIPContentType"); }
  int Parse(const char* text, size_t length) override;

  tsip_string type;
  tsip_string subtype;
  TSIPParamList parameters;
};

// Accept-Encoding and Accept-Language entries.
class TSIPAcceptEncoding : public IStrObject {
 public:
  tsip_string ToString(PrintOptions options = 0) const override;
  tsip_string TypeName() const override { return tsip_string("TSIPAcceptEncoding"); }
  int Parse(const char* text, size_t length) override;

  tsip_string value;
  TSIPParamList parameters;

 protected:
  int ParseFrom(std::string_view text, size_t searchParamsFrom);
};

// Alert-Info, Call-Info, Error-Info: the value must hold a <...> part and
// keeps its angle brackets.
class TSIPInfoValue : public TSIPAcceptEncoding {
 public:
  tsip_string TypeName() const override { return tsip_string("TSIPInfoValue"); }
  int Parse(const char* text, size_t length) override;
};

}  // namespace TSIP
