/*
 * Maps a SIP status code to the phrase that goes with it, by a linear search through a constant
 * table.
 */
#include "transport/message/sip_message.h"

namespace TSIP {

// The returned pointer refers to a string literal, so it stays valid for the whole run and must
// not be freed.
const char* TSIPMessage::ReasonPhrase(int code) {
  struct Entry {
    int code;
    const char* text;
  };
  // The search compares every entry until one matches, so it does not depend on the ascending
  // order; if a code were entered twice, the first would win.
  static constexpr Entry kPhrases[] = {
      {100, "Trying"}, {180, "Ringing"}, {181, "Call is being forwarded"}, {182, "Queued"},
      {183, "Session progress"}, {200, "OK"}, {202, "Accepted"}, {300, "Multiple choices"},
      {301, "Moved permanently"}, {302, "Moved temporarily"}, {305, "Use proxy"},
      {380, "Alternative service"}, {400, "Bad request"}, {401, "Unauthorized"},
      {402, "Payment required"}, {403, "Forbidden"}, {404, "Not found"},
      {405, "Method not allowed"}, {406, "Not acceptable"},
      {407, "Proxy authentication required"}, {408, "Request time out"}, {410, "Gone"},
      {413, "Request entity too large"}, {414, "Request uri too large"},
      {415, "Unsupported media type"}, {416, "Unsupported uri scheme"}, {420, "Bad extension"},
      {421, "Extension required"}, {423, "Interval too brief"}, {480, "Temporarily unavailable"},
      {481, "Call transaction does not exist"}, {482, "Loop detected"}, {483, "Too many hops"},
      {484, "Address incomplete"}, {485, "Ambiguous"}, {486, "Busy here"},
      {487, "Request terminated"}, {488, "Not acceptable here"}, {489, "Bad event"},
      {491, "Request pending"}, {493, "Undecipherable"}, {500, "Internal server error"},
      {501, "Not implemented"}, {502, "Bad gateway"}, {503, "Service unavailable"},
      {504, "Server time out"}, {505, "Version not supported"}, {513, "Message too large"},
      {600, "Busy evrywhere"}, {603, "Decline"}, {604, "Does not exist anywhere"},
      {606, "Not acceptable"}};
  // Adding or removing an entry breaks the build until this number is changed with it.
  static_assert(std::size(kPhrases) == 52);
  for (const Entry& e : kPhrases) {
    if (e.code == code) return e.text;
  }
  // A code without an entry, such as 199, gives an empty text rather than null, so callers can use
  // the result as a string.
  return "";
}

}  // namespace TSIP
