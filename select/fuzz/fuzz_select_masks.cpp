// Any bytes as a mask, a text and a value list (cut at the first two NUL
// bytes), each capped at 4 KiB because the wildcard match takes time
// proportional to text length times pattern length: the four matchers and
// the natural comparison must end without a fault, the cut mask must answer
// as the functions do, and an empty mask and "*" must match every text and
// every list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "framework/text/natural_compare.h"
#include "select/masks/criteria_masks.h"

namespace {

constexpr size_t kCap = 4096;

void Require(bool condition) {
  if (!condition) std::abort();
}

std::string_view NextPart(std::string_view& rest) {
  const size_t nul = rest.find('\0');
  std::string_view part = rest.substr(0, nul);
  rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
  return part.substr(0, kCap);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::string_view mask = NextPart(rest);
  const std::string_view text = NextPart(rest);
  const std::string_view values = NextPart(rest);

  const TCriteriaMask cut(mask);
  Require(cut.Match(text) == MatchMask(text, mask));
  Require(cut.MatchWildcard(text) == MatchWildcardMask(text, mask));
  Require(cut.MatchList(values) == MatchMaskList(values, mask));
  MatchMaskItem(text, mask);

  for (std::string_view everything : {std::string_view(), std::string_view("*")}) {
    Require(MatchMask(text, everything));
    Require(MatchWildcardMask(text, everything));
    Require(MatchMaskList(values, everything));
  }
  const std::string a(mask), b(text);
  const int32_t forward = CompareNatural(a.c_str(), b.c_str(), false);
  const int32_t backward = CompareNatural(b.c_str(), a.c_str(), false);
  Require((forward < 0) == (backward > 0) && (forward == 0) == (backward == 0));
  CompareNatural(a.c_str(), b.c_str(), true);
  return 0;
}
