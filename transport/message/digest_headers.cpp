/*
 * Reads and prints the digest headers. Each Parse clears its object and gives ParseDigestParams a
 * table of parameter names with the fields they fill; credentials and challenges first split off
 * the scheme word. The readers fill a field only while it is empty and report through next where
 * reading goes on, so parameters may come in another order than the table's. ToString writes the
 * fields that are not empty in a fixed order, and since values keep their quotes, none are added.
 */
#include "transport/message/digest_headers.h"

#include <cstring>
#include <string>
#include <vector>

#include "transport/message/parse_util.h"
#include "transport/message/text_functions.h"

namespace TSIP {
namespace {

const char* SkipSeparators(const char* p) {
  while (*p == ' ' || *p == '\t' || *p == ',') ++p;
  return p;
}

const char* SkipLineSpace(const char* p) {
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
  return p;
}

bool BeginsWithNoCase(const char* text, const char* name) {
  return detail::StartsNoCase(detail::ViewOf(text), detail::ViewOf(name));
}

// One row of a parse table. The field points into the object being parsed, and the quoted flag
// chooses between the two readers.
struct ParamReader {
  const char* name;
  bool quoted;
  tsip_string* field;
};

// One pass tries every reader in order; a pass that does not move skips the
// unknown parameter it stands on (a comma inside its quotes does not end it).
int ParseDigestParams(const char* start, const std::vector<ParamReader>& readers) {
  const char* pos = start;
  while (true) {
    const char* before = pos;
    for (const ParamReader& reader : readers) {
      const char* next = nullptr;
      const int ok = reader.quoted ? ReadQuotedParam(reader.name, pos, *reader.field, &next)
                                   : ReadTokenParam(reader.name, pos, *reader.field, &next);
      if (!ok) return 0;
      // A null next means the text is used up, so the readers still to come in this pass are not
      // asked.
      if (next == nullptr) return 1;
      pos = next;
    }
    // After any movement all readers are tried again from the first, since the next parameter may
    // belong to one already asked.
    if (pos != before) continue;
    if (*pos == 0) return 1;
    // The search starts one byte on because pos may still stand on the comma where the last skip
    // ended; without that the loop would stay there.
    const char* comma = std::strchr(pos + 1, ',');
    const char* open = FindUnescapedQuote(pos);
    // The quote opens before the comma, so the comma may belong to the value. In foo="a,b",
    // nonce="x" the first comma lies inside the quotes, and the search starts again after the
    // closing one.
    if (open != nullptr && (comma == nullptr || open < comma)) {
      const char* close = FindUnescapedQuote(open + 1);
      if (close == nullptr) return 0;
      if (comma == nullptr || close > comma) comma = std::strchr(close + 1, ',');
    }
    // An unknown parameter at the end of the header is no error.
    if (comma == nullptr) return 1;
    pos = comma;
  }
}

// The scheme word ends at the first blank; reading starts at that blank.
const char* ReadScheme(const char* text, tsip_string& scheme) {
  const char* blank = std::strchr(text, ' ');
  // A text with no blank, or one that begins with a blank, has no scheme word and makes Parse
  // fail.
  if (blank == nullptr || blank == text) return nullptr;
  scheme = tsip_string(text, static_cast<size_t>(blank - text));
  return blank;
}

void AddField(std::string& out, const char* prefix, const tsip_string& value) {
  if (value.empty()) return;
  if (!out.empty()) out += ", ";
  out += prefix;
  out += value.str();
}

}  // namespace

int ReadQuotedParam(const char* name, const char* position, tsip_string& field, const char** next) {
  *next = position;
  // A filled field leaves the position alone, so the first value of a repeated parameter is kept
  // and the later one is skipped like an unknown parameter.
  if (!field.empty()) return 1;
  const char* p = SkipSeparators(position);
  const size_t nameLength = std::strlen(name);
  // The rest must be longer than the name looked for; a shorter one makes the whole header
  // malformed.
  if (std::strlen(p) <= nameLength) return 0;
  *next = p;
  if (!BeginsWithNoCase(p, name)) return 1;
  if (std::strchr(p, '=') == nullptr) return 0;
  const char* q = p + nameLength;
  while (*q == ' ') ++q;
  // Only blanks may stand between the name and its equals sign, so a longer name that merely
  // begins alike, such as noncecount for nonce, is left to others.
  if (*q != '=') return 1;
  const char* open = FindUnescapedQuote(p);
  if (open == nullptr) return 0;
  const char* close = FindUnescapedQuote(open + 1);
  if (close == nullptr) return 0;
  // Both quotes are kept: for realm="ab" they stand at 6 and 9, and 4 characters are stored. An
  // empty pair leaves the field empty, yet reading goes on behind it.
  if (close > open + 1) field = tsip_string(open, static_cast<size_t>(close - open + 1));
  const char* after = SkipLineSpace(close + 1);
  *next = *after == 0 ? nullptr : after;
  return 1;
}

int ReadTokenParam(const char* name, const char* position, tsip_string& field, const char** next) {
  *next = position;
  if (!field.empty()) return 1;
  if (std::strchr(position, '=') == nullptr) return 0;
  // A rest of five bytes or fewer ends the header as complete, and the field stays empty. The test
  // for an equals sign comes first, so a short rest without one is malformed.
  if (std::strlen(position) <= 5) {
    *next = nullptr;
    return 1;
  }
  const char* p = SkipSeparators(position);
  *next = p;
  if (!BeginsWithNoCase(p, name)) return 1;
  const char* eq = std::strchr(p, '=');
  if (eq == nullptr) return 0;
  const char* comma = std::strchr(eq + 1, ',');
  // A token has no quotes to protect a comma, so its value runs to the next comma or to the end of
  // the text.
  const char* end = comma ? comma : StringEnd(eq + 1);
  if (end == eq + 1) return 0;
  field = tsip_string(detail::Trim(std::string_view(eq + 1, static_cast<size_t>(end - eq - 1))));
  if (comma == nullptr) {
    *next = nullptr;
    return 1;
  }
  const char* after = SkipLineSpace(comma + 1);
  *next = *after == 0 ? nullptr : after;
  return 1;
}

int TSIPAuthorization::Parse(const char* text, size_t) {
  *this = TSIPAuthorization();
  const char* start = ReadScheme(text, scheme);
  if (start == nullptr) return 0;
  // When this fails, the fields read before the fault keep their values, so the object is of use
  // only after a result of 1.
  return ParseDigestParams(start, {{"username", true, &userName},
                                   {"realm", true, &realm},
                                   {"nonce", true, &nonce},
                                   {"uri", true, &uri},
                                   {"response", true, &response},
                                   {"digest", true, &digest},
                                   {"algorithm", false, &algorithm},
                                   {"cnonce", true, &clientNonce},
                                   {"opaque", true, &opaque},
                                   {"qop", false, &qop},
                                   {"nc", false, &nonceCount}});
}

tsip_string TSIPAuthorization::ToString(PrintOptions) const {
  // Scheme, realm and nonce are required; if one is missing, nothing is printed at all.
  if (scheme.empty() || realm.empty() || nonce.empty()) return tsip_string();
  std::string fields;
  AddField(fields, "username=", userName);
  AddField(fields, "realm=", realm);
  AddField(fields, "nonce=", nonce);
  AddField(fields, "uri=", uri);
  AddField(fields, "response=", response);
  AddField(fields, "digest=", digest);
  AddField(fields, "algorithm=", algorithm);
  AddField(fields, "cnonce=", clientNonce);
  AddField(fields, "opaque=", opaque);
  AddField(fields, "qop=", qop);
  AddField(fields, "nc=", nonceCount);
  return tsip_string(scheme.str() + " " + fields);
}

int TSIPWWWAuthenticate::Parse(const char* text, size_t) {
  *this = TSIPWWWAuthenticate();
  const char* start = ReadScheme(text, scheme);
  if (start == nullptr) return 0;
  // Here qop is read as a quoted value, while in the credentials it is a bare token.
  return ParseDigestParams(start, {{"realm", true, &realm},
                                   {"domain", true, &domain},
                                   {"nonce", true, &nonce},
                                   {"opaque", true, &opaque},
                                   {"stale", false, &stale},
                                   {"algorithm", false, &algorithm},
                                   {"qop", true, &qop}});
}

tsip_string TSIPWWWAuthenticate::ToString(PrintOptions) const {
  if (scheme.empty() || realm.empty() || nonce.empty()) return tsip_string();
  // The realm is known not to be empty here, so it comes first without a comma and each later
  // prefix can carry its own.
  std::string out = scheme.str() + " realm=" + realm.str();
  const std::pair<const char*, const tsip_string*> rest[] = {
      {", domain=", &domain}, {", nonce=", &nonce},         {", opaque=", &opaque},
      {", stale=", &stale},   {", algorithm=", &algorithm}, {", qop=", &qop}};
  for (const auto& [prefix, value] : rest) {
    if (!value->empty()) out += prefix + value->str();
  }
  return tsip_string(std::move(out));
}

int TSIPAuthenticationInfo::Parse(const char* text, size_t) {
  *this = TSIPAuthenticationInfo();
  if (text == nullptr) return 0;
  return ParseDigestParams(text, {{"nextnonce", true, &nextNonce},
                                  {"cnonce", true, &clientNonce},
                                  {"rspauth", true, &responseAuth},
                                  {"nc", false, &nonceCount},
                                  {"qop", false, &qop}});
}

tsip_string TSIPAuthenticationInfo::ToString(PrintOptions) const {
  std::string out;
  AddField(out, "qop=", qop);
  AddField(out, "nextnonce=", nextNonce);
  AddField(out, "rspauth=", responseAuth);
  AddField(out, "cnonce=", clientNonce);
  AddField(out, "nc=", nonceCount);
  return tsip_string(std::move(out));
}

}  // namespace TSIP
