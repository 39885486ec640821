/*
 * Copies body bytes out of the message text into a buffer the body owns: the simple body takes
 * them as they are, the MIME part first reads its own header lines up to the empty line.
 */
#include "transport/message/sip_body.h"

#include <cstring>
#include <string_view>

#include "transport/message/parse_util.h"

namespace TSIP {

int TSIPSimpleBody::Parse(const char* bytes, size_t size) {
  if (size > UINT32_MAX) return 0;
  data.assign(bytes, bytes + size);
  // `length` leaves this zero out; it lets Data be read as a C string.
  data.push_back(0);
  length = static_cast<uint32_t>(size);
  return 1;
}

int TSIPMimeBody::Parse(const char* bytes, size_t size) {
  std::string_view part(bytes, size);
  while (true) {
    if (part.empty()) return 0;
    // The empty line ends the headers. CR LF goes as one line end, so content that itself starts
    // with a line end keeps it.
    if (part.front() == '\r' || part.front() == '\n') {
      part.remove_prefix(part.size() >= 2 && part[0] == '\r' && part[1] == '\n' ? 2 : 1);
      break;
    }
    const size_t lineEnd = part.find_first_of("\r\n");
    if (lineEnd == std::string_view::npos) return 0;
    const std::string_view line = part.substr(0, lineEnd);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return 0;
    const std::string_view rawValue = line.substr(colon + 1);
    if (rawValue.empty()) return 0;
    const std::string_view name = detail::Trim(line.substr(0, colon));
    const tsip_string value(detail::Trim(rawValue));
    if (detail::EqualsNoCase(name, "content-type")) {
      contentType.Parse(value.c_str(), value.size());  // a bad type is let pass
    } else {
      partHeaders.Append(TSIPParam(tsip_string(name), value));
    }
    const size_t step = part.substr(lineEnd, 2) == "\r\n" ? 2 : 1;
    part.remove_prefix(lineEnd + step);
  }
  // Headers with no content after them are refused.
  if (part.empty() || part.size() > UINT32_MAX) return 0;
  data.assign(part.begin(), part.end());
  data.push_back(0);
  length = static_cast<uint32_t>(part.size());
  return 1;
}

}  // namespace TSIP
