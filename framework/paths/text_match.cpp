/*
 * Thin wrappers over the platform's text routines: mask matching respects case, while the
 * substring search upper-cases both sides first, so case differences disappear.
 */
#include "framework/paths/text_match.h"

#include "platform/text/letter_case.h"
#include "platform/text/letter_mask.h"

bool WildcardMatch(std::string_view text, std::string_view pattern) {
  return kv::text::MatchMask(text, pattern, kv::text::MaskCase::kExact);
}

YString ToUpperText(std::string_view text) { return kv::text::UpperText(text); }

bool ContainsNoCase(std::string_view text, std::string_view part) {
  if (part.empty()) return true;
  return ToUpperText(text).find(ToUpperText(part)) != YString::npos;
}
