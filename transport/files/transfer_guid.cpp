/*
 * Matches a text against the one guid shape, and compares two texts ignoring case; the comparison
 * checks no shape, so two empty texts are the same.
 */
#include "transport/files/transfer_guid.h"

#include <cctype>

namespace TSIP {

bool IsTransferGuid(std::string_view text) {
  constexpr std::string_view kShape = "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
  if (text.size() != kShape.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    // Without the cast a byte above 127 could reach isxdigit as a negative value, which is
    // undefined.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (kShape[i] == 'X') {
      if (!std::isxdigit(c)) return false;
    } else if (c != static_cast<unsigned char>(kShape[i])) {
      return false;
    }
  }
  return true;
}

bool SameTransferGuid(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

}  // namespace TSIP
