/*
 * Links header names to the functions that store their values in a TSIPMessage. It works in two
 * steps: FindHeaderName turns a name, long or one letter, into its index in kHeaders, and
 * ApplyHeader runs the operation of that entry on the value. Operations on list headers append an
 * element, the others write to a single field of the message, and a value whose Parse fails gives
 * 0. The lookup is a binary search, so the order of the table is checked when the code is
 * compiled.
 */
#include <algorithm>
#include <iterator>
#include <memory>

#include "transport/message/parse_util.h"
#include "transport/message/sip_message.h"

namespace TSIP {
namespace {

using Operation = int (*)(TSIPMessage&, const char*);

// The element is built apart and moved into the list only after its Parse succeeds, so a refused
// value leaves the list as it was.
template <class T>
int AppendParsed(ListOf_<T>& list, const char* value) {
  auto item = std::make_unique<T>();
  if (!item->Parse(value, 0)) return 0;  // the failed element is not kept
  list.Append(std::move(item));
  return 1;
}

int Accept(TSIPMessage& m, const char* v) { return AppendParsed(m.accept, v); }
int AcceptEncoding(TSIPMessage& m, const char* v) { return AppendParsed(m.acceptEncoding, v); }
int AcceptLanguage(TSIPMessage& m, const char* v) { return AppendParsed(m.acceptLanguage, v); }
int AlertInfo(TSIPMessage& m, const char* v) { return AppendParsed(m.alertInfo, v); }
// The whole value becomes one element, unparsed, so this cannot fail on its content.
int Allow(TSIPMessage& m, const char* v) { m.allow.Append(tsip_string(v)); return 1; }
int AuthenticationInfo(TSIPMessage& m, const char* v) { return AppendParsed(m.authenticationInfo, v); }
int Authorization(TSIPMessage& m, const char* v) { return AppendParsed(m.authorization, v); }
// Parsed straight into the message's one field: a second header of this name goes to the same
// object and adds no element.
int CallId(TSIPMessage& m, const char* v) { return m.callId.Parse(v, 0); }
int CallInfo(TSIPMessage& m, const char* v) { return AppendParsed(m.callInfo, v); }
int Contact(TSIPMessage& m, const char* v) { return AppendParsed(m.contact, v); }
int ContentEncoding(TSIPMessage& m, const char* v) { m.contentEncoding.Append(tsip_string(v)); return 1; }
// Kept as text; whether it is a number is not checked here.
int ContentLength(TSIPMessage& m, const char* v) { m.contentLength = tsip_string(v); return 1; }
int ContentType(TSIPMessage& m, const char* v) { return m.contentType.Parse(v, 0); }
int CSeq(TSIPMessage& m, const char* v) { return m.cseq.Parse(v, 0); }
int ErrorInfo(TSIPMessage& m, const char* v) { return AppendParsed(m.errorInfo, v); }
int From(TSIPMessage& m, const char* v) { return m.from.Parse(v, 0); }
int MimeVersion(TSIPMessage& m, const char* v) { m.mimeVersion = tsip_string(v); return 1; }
int ProxyAuthenticate(TSIPMessage& m, const char* v) { return AppendParsed(m.proxyAuthenticate, v); }
// For a header that is known but not stored: the result 1 lets it pass, where an index of -1 would
// make ApplyHeader return 0.
int Ignored(TSIPMessage&, const char*) { return 1; }
int ProxyAuthorization(TSIPMessage& m, const char* v) { return AppendParsed(m.proxyAuthorization, v); }
int RecordRoute(TSIPMessage& m, const char* v) { return AppendParsed(m.recordRoute, v); }
int Route(TSIPMessage& m, const char* v) { return AppendParsed(m.route, v); }
int To(TSIPMessage& m, const char* v) { return m.to.Parse(v, 0); }
int Via(TSIPMessage& m, const char* v) { return AppendParsed(m.via, v); }
int WwwAuthenticate(TSIPMessage& m, const char* v) { return AppendParsed(m.wwwAuthenticate, v); }

// Short and long forms are entries of their own that share an operation, so "v" and "via" have
// different indexes.
struct Entry {
  std::string_view name;
  Operation operation;
};

// Ascending byte order, lowercase (the lookup relies on both).
constexpr Entry kHeaders[] = {
    {"accept", Accept},
    {"accept-encoding", AcceptEncoding},
    {"accept-language", AcceptLanguage},
    {"alert-info", AlertInfo},
    {"allow", Allow},
    {"authentication-info", AuthenticationInfo},
    {"authorization", Authorization},
    {"c", ContentType},
    {"call-id", CallId},
    {"call-info", CallInfo},
    {"contact", Contact},
    {"content-encoding", ContentEncoding},
    {"content-length", ContentLength},
    {"content-type", ContentType},
    {"cseq", CSeq},
    {"e", ContentEncoding},
    {"error-info", ErrorInfo},
    {"f", From},
    {"from", From},
    {"i", CallId},
    {"l", ContentLength},
    {"m", Contact},
    {"mime-version", MimeVersion},
    {"proxy-authenticate", ProxyAuthenticate},
    {"proxy-authentication-info", Ignored},
    {"proxy-authorization", ProxyAuthorization},
    {"record-route", RecordRoute},
    {"route", Route},
    {"t", To},
    {"to", To},
    {"v", Via},
    {"via", Via},
    {"www-authenticate", WwwAuthenticate},
};

constexpr bool IsSortedLowercase() {
  for (size_t i = 0; i < std::size(kHeaders); ++i) {
    for (char c : kHeaders[i].name) {
      if (c >= 'A' && c <= 'Z') return false;
    }
    // The strict comparison also refuses a name listed twice. A name sorts before the longer ones
    // it begins, so "accept" precedes "accept-encoding" and "c" precedes "call-id".
    if (i > 0 && !(kHeaders[i - 1].name < kHeaders[i].name)) return false;
  }
  return true;
}
static_assert(IsSortedLowercase(), "the header lookup needs a sorted lowercase table");

}  // namespace

int FindHeaderName(std::string_view name) {
  // The table is sorted and all lowercase: one lowered copy of the name and
  // a binary search find the same entry as a case-blind comparison with each.
  constexpr size_t kLongestName = 32;
  // The limit keeps the copy below inside its buffer. The longest name in the table,
  // "proxy-authentication-info", has 25 characters; a new one of more than 32 could not be found
  // until the limit is raised.
  if (name.empty() || name.size() > kLongestName) return -1;
  char lowered[kLongestName];
  for (size_t i = 0; i < name.size(); ++i) lowered[i] = detail::Lower(name[i]);
  const std::string_view key(lowered, name.size());
  const Entry* const first = std::begin(kHeaders);
  const Entry* const last = std::end(kHeaders);
  const Entry* found =
      std::lower_bound(first, last, key, [](const Entry& entry, std::string_view k) { return entry.name < k; });
  // The search gives the first entry not below the key, which may be another header: "cookie"
  // lands on "cseq", and only the comparison of names turns it down.
  if (found == last || found->name != key) return -1;
  return static_cast<int>(found - first);
}

int ApplyHeader(int index, TSIPMessage& message, const char* value) {
  // The -1 of FindHeaderName may be passed in directly. The sign is tested before the cast, which
  // would turn a negative index into a huge one. The result 0 is the same as for a value that
  // failed to parse.
  if (index < 0 || static_cast<size_t>(index) >= std::size(kHeaders)) return 0;
  return kHeaders[index].operation(message, value);
}

// Valid indexes run from 0 to one below this. They follow the sorted order, so a new entry shifts
// those after it.
size_t HeaderTableSize() { return std::size(kHeaders); }

}  // namespace TSIP
