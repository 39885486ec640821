#include "transport/message/sip_uri.h"

#include "transport/message/parse_util.h"
#include "transport/message/text_functions.h"

namespace TSIP {

using detail::npos;
using detail::Trim;

namespace {

// "name=value&name=value": a piece without '=' or value ends the headers.
void ParseUriHeaders(std::string_view text, TSIPParamList& headers) {
  while (true) {
    const size_t amp = text.find('&');
    const std::string_view piece = text.substr(0, amp);
    const size_t eq = piece.find('=');
    if (eq == npos || eq + 1 >= piece.size()) return;
    tsip_string name(piece.substr(0, eq));
    tsip_string value(piece.substr(eq + 1));
    PercentDecode(name);
    PercentDecode(value);
    headers.Append(TSIPParam(std::move(name), std::move(value)));
    if (amp == npos) return;
    text.remove_prefix(amp + 1);
  }
}

std::string JoinParams(const TSIPParamList& list, char separator) {
  std::string out;
  for (size_t i = 0; i < list.Count(); ++i) {
    if (i > 0) out += separator;
    out += list[i].ToString().str();
  }
  return out;
}

}  // namespace

void SIPUri::Empty() {
  scheme.clear();
  user.clear();
  password.clear();
  host.clear();
  port.clear();
  parameters.Clear();
  headers.Clear();
}

int SIPUri::Parse(const char* text, size_t) { return ParseView(detail::ViewOf(text)); }

int SIPUri::ParseView(std::string_view text) {
  Empty();
  if (text.empty()) return 0;
  const size_t colon = text.find(':');
  if (colon == npos || colon < 2) return 0;
  scheme = tsip_string(text.substr(0, colon));

  size_t hostStart = colon + 1;
  const size_t at = text.find('@', colon + 1);
  if (at != npos) {
    if (at > colon + 1) {
      const std::string_view info = text.substr(colon + 1, at - colon - 1);
      const size_t pw = info.find(':');
      if (pw != npos) {
        if (pw + 1 >= info.size()) return 0;
        password = tsip_string(info.substr(pw + 1));
      }
      user = tsip_string(info.substr(0, pw));
      if (user.empty()) return 0;
      PercentDecode(user);
      PercentDecode(password);
    }
    hostStart = at + 1;
  }

  size_t end = text.size();
  const size_t question = text.find('?', hostStart);
  if (question != npos) {
    ParseUriHeaders(text.substr(question + 1), headers);
    end = question;
  }
  size_t hostPortEnd = end;
  const size_t semi = text.find(';', hostStart);
  if (semi != npos) {
    if (semi > end) return 0;
    parameters.ParseView(text.substr(semi, end - semi));  // a bad parameter is let pass
    hostPortEnd = semi;
  }

  const std::string_view hostPort = text.substr(hostStart, hostPortEnd - hostStart);
  size_t portColon = npos;
  for (size_t i = hostPort.size(); i-- > 0;) {
    if (hostPort[i] == ']') break;
    if (hostPort[i] == ':') {
      portColon = i;
      break;
    }
  }
  std::string_view hostPart = hostPort;
  if (portColon != npos) {
    const std::string_view portText = Trim(hostPort.substr(portColon + 1));
    if (portText.empty() || portText.size() > 7) return 0;
    port = tsip_string(portText);
    hostPart = hostPort.substr(0, portColon);
  }
  if (!hostPart.empty() && hostPart.back() == ']') {
    const size_t open = hostPart.rfind('[');
    if (open == npos) return 0;
    hostPart = hostPart.substr(open + 1, hostPart.size() - open - 2);
  }
  if (!hostPart.empty() && hostPart.back() == '>') hostPart.remove_suffix(1);
  hostPart = Trim(hostPart);
  if (hostPart.empty()) return 0;
  host = tsip_string(hostPart);
  return 1;
}

tsip_string SIPUri::ToString(PrintOptions) const {
  if (host.empty()) return tsip_string();
  std::string out = scheme.empty() ? std::string("sip") : scheme.str();
  out += ':';
  if (!user.empty()) {
    out += PercentEncode(user.c_str(), "-_.!~*'()&=+$,;?/").str();
    if (!password.empty()) {
      out += ':';
      out += PercentEncode(password.c_str(), "-_.!~*'()&=+$,").str();
    }
    out += '@';
  }
  if (host.str().find(':') != std::string::npos) out += "[" + host.str() + "]";
  else out += host.str();
  if (!port.empty()) out.append(":").append(port.str());
  if (!parameters.Empty()) out.append(";").append(JoinParams(parameters, ';'));
  if (!headers.Empty()) out.append("?").append(JoinParams(headers, '&'));
  return tsip_string(std::move(out));
}

}  // namespace TSIP
