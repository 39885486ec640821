/*
 * Turns header values into fields and back into wire text. The Parse methods cut the text with
 * views and return 0 when a needed part is missing; elements with parameters hand the text from
 * the chosen semicolon on to their parameter list. ToString joins the fields again and gives empty
 * text while a needed one is empty. Some fields are set before a later check fails, so the result
 * must be looked at before they are used.
 */
#include "transport/message/sip_headers.h"

#include "transport/message/parse_util.h"
#include "transport/message/text_functions.h"

namespace TSIP {

using detail::npos;
using detail::Trim;
using detail::ViewOf;

namespace {

// Adds the leading semicolon here so that callers can append the result without a test: an empty
// list adds nothing.
std::string JoinedParams(const TSIPParamList& list) {
  return list.Empty() ? std::string() : ";" + list.ToString().str();
}

}  // namespace

// ---- name-addr ----

int TSIPFromTo::Parse(const char* text, size_t) {
  displayName.clear();
  const std::string_view t = ViewOf(text);
  const size_t lt = t.find('<');
  size_t quote = t.find('"');
  if (lt != npos && t.find('>', lt) == npos) return 0;
  // A quote after the '<' belongs to the address or a parameter, as in <a@h>;x="y", and does not
  // open a display name.
  if (quote != npos && lt != npos && quote > lt) quote = npos;

  size_t addrStart = 0;
  if (lt != npos && quote == npos) {
    const std::string_view display = Trim(t.substr(0, lt));
    if (!display.empty()) displayName = tsip_string(display);
    addrStart = lt + 1;
  } else if (lt != npos) {
    // A quoted name may hold a '<' of its own, so the address is looked for only behind the
    // closing quote. In "a<b" <c@h> the first '<' is at 2, the quotes are at 0 and 4, and the
    // address starts at 7.
    const char* open = FindUnescapedQuote(text);
    if (open == nullptr) return 0;
    const char* close = FindUnescapedQuote(open + 1);
    if (close == nullptr) return 0;
    const size_t openAt = static_cast<size_t>(open - text);
    const size_t closeAt = static_cast<size_t>(close - text);
    if (openAt > lt) return 0;
    displayName = tsip_string(t.substr(openAt, closeAt - openAt + 1));
    const size_t afterQuote = t.find('<', closeAt + 1);
    if (afterQuote == npos) return 0;
    addrStart = afterQuote + 1;
  }

  size_t addrEnd = t.size();
  size_t paramsStart = npos;
  // With angle brackets, semicolons before the '>' stay in the address and only those behind it
  // start header parameters.
  const size_t gt = t.find('>', addrStart);
  if (gt != npos) {
    addrEnd = gt;
    paramsStart = t.find(';', gt);
  } else {
    // Without brackets the user part may hold a semicolon, so the search starts behind the '@':
    // a;b@h;tag=1 gives the address a;b@h and the parameter tag=1.
    const size_t at = t.find('@', addrStart);
    paramsStart = t.find(';', at == npos ? addrStart : at + 1);
    if (paramsStart != npos) addrEnd = paramsStart;
  }
  if (paramsStart != npos) {
    if (!parameters.ParseView(t.substr(paramsStart))) return 0;
    tag = parameters.Get("tag");
  }
  return address.ParseView(t.substr(addrStart, addrEnd - addrStart));
}

tsip_string TSIPFromTo::ToString(PrintOptions) const {
  const tsip_string printed = address.ToString();
  if (printed.empty()) return tsip_string();
  std::string out = displayName.empty() ? "<" + printed.str() + ">"
                                        : displayName.str() + " <" + printed.str() + ">";
  // A tag already among the parameters wins, so changing `tag` after a print that added it does
  // not change the text.
  if (parameters.Get("tag").empty() && !tag.empty()) parameters.Append(TSIPParam("tag", tag));
  out += JoinedParams(parameters);
  return tsip_string(std::move(out));
}

// ---- Via ----

int TSIPVia::Parse(const char* text, size_t) {
  const std::string_view t = ViewOf(text);
  // The form is name/version/transport, then a blank and the host. The name before the first slash
  // is not kept; ToString writes SIP in its place.
  const size_t slash1 = t.find('/');
  const size_t slash2 = slash1 == npos ? npos : t.find('/', slash1 + 1);
  if (slash2 == npos) return 0;
  const std::string_view ver = Trim(t.substr(slash1 + 1, slash2 - slash1 - 1));
  if (ver.empty()) return 0;
  version = tsip_string(ver);

  size_t p = slash2 + 1;
  while (p < t.size() && t[p] == ' ') ++p;
  // This blank ends the transport, and the searches for comment, parameters and host all start
  // from it.
  const size_t blank = t.find(' ', p);
  if (blank == npos) return 0;
  const std::string_view tr = Trim(t.substr(p, blank - p));
  if (tr.empty()) return 0;
  transport = tsip_string(tr);

  size_t end = t.size();
  const size_t lp = t.find('(', blank);
  if (lp != npos) {
    const size_t rp = t.find(')', lp);
    if (rp == npos || rp == lp + 1) return 0;
    comment = tsip_string(t.substr(lp + 1, rp - lp - 1));
    // Leaves out the '(' and the one character before it, which is taken as the separating blank.
    end = lp - 1;
  }
  size_t hostPortEnd = end;
  const size_t semi = t.find(';', blank);
  // A semicolon inside the comment lies beyond `end` and starts no parameters.
  if (semi != npos && semi < end) {
    parameters.ParseView(t.substr(semi, end - semi));  // a bad parameter is let pass
    hostPortEnd = semi;
  }
  // When the comment follows the blank directly, `hostPortEnd` equals `blank` and the subtraction
  // would wrap to a huge length, taking the comment as host. The test gives an empty host instead,
  // which is refused below.
  const std::string_view hostPort = t.substr(blank + 1, hostPortEnd > blank ? hostPortEnd - blank - 1 : 0);
  // The colons inside brackets are part of an IPv6 host, so the port is looked for only behind the
  // ']'. [::1]:5060 gives the host ::1 without brackets and the port 5060.
  const size_t open = hostPort.find('[');
  if (open != npos) {
    const size_t close = hostPort.find(']', open);
    if (close == npos) return 0;
    const std::string_view h = Trim(hostPort.substr(open + 1, close - open - 1));
    if (h.empty()) return 0;
    host = tsip_string(h);
    const size_t colon = hostPort.find(':', close);
    if (colon != npos) port = tsip_string(Trim(hostPort.substr(colon + 1)));
    return 1;
  }
  const size_t colon = hostPort.find(':');
  if (colon != npos) {
    const std::string_view pt = Trim(hostPort.substr(colon + 1));
    if (pt.empty()) return 0;
    port = tsip_string(pt);
  }
  // Without a colon `colon` is npos, and substr then takes the whole text.
  const std::string_view h = Trim(hostPort.substr(0, colon));
  if (h.empty()) return 0;
  host = tsip_string(h);
  return 1;
}

tsip_string TSIPVia::ToString(PrintOptions) const {
  if (host.empty() || version.empty() || transport.empty()) return tsip_string();
  // Only an IPv6 host holds a colon, and it needs back the brackets that Parse took off.
  const bool v6 = host.str().find(':') != std::string::npos;
  std::string out = "SIP/" + version.str() + "/" + transport.str() + " ";
  out += v6 ? "[" + host.str() + "]" : host.str();
  if (!port.empty()) out += ":" + port.str();
  out += JoinedParams(parameters);
  if (!comment.empty()) out += " (" + comment.str() + ")";
  return tsip_string(std::move(out));
}

// ---- CSeq ----

int TSIPCSeq::Parse(const char* text, size_t) {
  const std::string_view t = ViewOf(text);
  const size_t blank = t.find(' ');
  if (blank == npos) return 0;
  // The number stays text and is not checked for digits; a value that begins with a blank is
  // refused, as nothing stands before it.
  const std::string_view n = Trim(t.substr(0, blank));
  if (n.empty()) return 0;
  number = tsip_string(n);
  method = tsip_string(Trim(t.substr(blank + 1)));
  return 1;
}

tsip_string TSIPCSeq::ToString(PrintOptions) const {
  if (number.empty() || method.empty()) return tsip_string();
  return tsip_string(number.str() + " " + method.str());
}

// ---- Call-ID ----

int TSIPCallId::Parse(const char* text, size_t) {
  const std::string_view t = ViewOf(text);
  const size_t at = t.find('@');
  const std::string_view id = Trim(t.substr(0, at));
  if (id.empty()) return 0;
  identifier = tsip_string(id);
  // The host is optional and is emptied when there is no '@', so ToString then prints the
  // identifier alone.
  host = tsip_string(at == npos ? std::string_view() : Trim(t.substr(at + 1)));
  return 1;
}

tsip_string TSIPCallId::ToString(PrintOptions) const {
  if (identifier.empty()) return tsip_string();
  if (host.empty()) return identifier;
  return tsip_string(identifier.str() + "@" + host.str());
}

// ---- media type ----

int TSIPContentType::Parse(const char* text, size_t) {
  // Cleared first so that a refused text leaves both empty; TSIPMessage::ParseBodies adds no body
  // in that state.
  type.clear();
  subtype.clear();
  const std::string_view t = ViewOf(text);
  const size_t slash = t.find('/');
  if (slash == npos) return 0;
  size_t subtypeEnd = t.size();
  const size_t semi = t.find(';');
  if (semi != npos) {
    if (!parameters.ParseView(t.substr(semi))) return 0;
    subtypeEnd = semi;
  }
  // In a;b/c the semicolon comes before the slash, and the subtype length below would wrap.
  if (subtypeEnd < slash) return 0;
  const std::string_view ty = Trim(t.substr(0, slash));
  const std::string_view sub = Trim(t.substr(slash + 1, subtypeEnd - slash - 1));
  if (ty.empty() || sub.empty()) return 0;
  type = tsip_string(ty);
  subtype = tsip_string(sub);
  return 1;
}

tsip_string TSIPContentType::ToString(PrintOptions) const {
  if (type.empty() || subtype.empty()) return tsip_string();
  std::string out = type.str() + "/" + subtype.str();
  out += parameters.Empty() ? std::string(" ") : JoinedParams(parameters);
  return tsip_string(std::move(out));
}

// ---- value with parameters ----

int TSIPAcceptEncoding::ParseFrom(std::string_view t, size_t searchParamsFrom) {
  value.clear();
  size_t valueEnd = t.size();
  // A semicolon before `searchParamsFrom` stays in the value. TSIPInfoValue passes the place of
  // its '>', so <a;b>;x=1 gives the value <a;b> and the parameter x=1.
  const size_t semi = t.find(';', searchParamsFrom);
  if (semi != npos) {
    if (!parameters.ParseView(t.substr(semi))) return 0;
    valueEnd = semi;
  }
  const std::string_view v = Trim(t.substr(0, valueEnd));
  if (v.empty()) return 0;
  value = tsip_string(v);
  return 1;
}

int TSIPAcceptEncoding::Parse(const char* text, size_t) {
  const std::string_view t = ViewOf(text);
  // Empty text is accepted and leaves the fields as they were.
  if (t.empty()) return 1;
  return ParseFrom(t, 0);
}

tsip_string TSIPAcceptEncoding::ToString(PrintOptions) const {
  if (value.empty()) return tsip_string();
  return tsip_string(value.str() + JoinedParams(parameters));
}

int TSIPInfoValue::Parse(const char* text, size_t) {
  const std::string_view t = ViewOf(text);
  if (t.empty()) return 1;
  const size_t lt = t.find('<');
  const size_t gt = lt == npos ? npos : t.find('>', lt);
  // Also catches a missing '<', since `gt` is npos then too.
  if (gt == npos) return 0;
  return ParseFrom(t, gt);
}

}  // namespace TSIP
