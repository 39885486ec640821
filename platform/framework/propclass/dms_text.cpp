/*
 * Splits an angle into rounded parts for display and reads the parts back from loosely written
 * text. Parsing moves one position through the text, alternating between a run of digits and a run
 * of separators, and a letter ends it early with the parts read so far. The sign is kept apart
 * from the parts in both directions, so angles between -1 and 0 degrees do not lose it.
 */
#include "platform/framework/propclass/dms_text.h"

#include <locale.h>
#include <wctype.h>

#include <cmath>

#include "platform/text/utf8_letters.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The letter at `text[at]`: its length and code point (a byte that is no
// letter counts as one of its own value).
size_t DecodeAt(std::string_view text, size_t at, char32_t& code) {
  const size_t length = kv::text::DecodeLetter(text, at, &code);
  if (length != 0) return length;
  // Returning at least one byte for undecodable input keeps SkipSeparators moving forward.
  code = static_cast<unsigned char>(text[at]);
  return 1;
}

bool IsLetter(char32_t code) {
  if (code < 0x80) return (code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z');
  // Classified without touching the process locale.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  // If the locale could not be created, characters beyond ASCII count as separators rather than
  // letters.
  return utf8 != static_cast<locale_t>(nullptr) && iswalpha_l(static_cast<wint_t>(code), utf8);
}

// Steps over characters that are neither letters nor digits; false when a
// letter stopped it.
bool SkipSeparators(std::string_view text, size_t& at) {
  while (at < text.size() && !IsDigit(text[at])) {
    char32_t code = 0;
    const size_t length = DecodeAt(text, at, code);
    if (IsLetter(code)) return false;
    at += length;
  }
  // The end of the text also counts as success; the reads that follow then give 0, so "12" is 12
  // degrees exactly.
  return true;
}

// Up to `most` digits as a number (no digits give 0).
double ReadDigits(std::string_view text, size_t& at, size_t most) {
  double value = 0;
  for (size_t n = 0; n < most && at < text.size() && IsDigit(text[at]); ++n, ++at) value = value * 10 + (text[at] - '0');
  return value;
}

}  // namespace

DmsParts SplitSeconds(double seconds_of_arc, int decimals) {
  DmsParts parts;
  parts.negative = seconds_of_arc < 0;
  const double value = std::fabs(seconds_of_arc);
  double unit = 1;
  for (int i = 0; i < decimals; ++i) unit /= 10;
  parts.degrees = static_cast<int>(value / 3600);
  const double rest = value - parts.degrees * 3600.0;
  parts.minutes = static_cast<int>(rest / 60);
  const double seconds = rest - parts.minutes * 60.0;
  // With two decimals, 3599.996 splits into 59 minutes and 59.996 seconds. The remainder is 0.6 of
  // a unit, so the seconds round up to 60 and the carry gives 1 degree, 0 minutes, 0 seconds.
  if (std::fmod(seconds, unit) / unit < 0.5) {
    parts.seconds = std::floor(seconds / unit) * unit;
  } else {
    parts.seconds = std::ceil(seconds / unit) * unit;
    if (parts.seconds >= 60) {
      parts.seconds -= 60;
      if (++parts.minutes == 60) {
        parts.minutes = 0;
        ++parts.degrees;
      }
    }
  }
  return parts;
}

bool ParseDmsText(std::string_view text, double& degrees, size_t* end) {
  size_t at = text.find_first_of("0123456789-");
  if (at == std::string_view::npos) {
    degrees = 0;
    return false;
  }
  const bool negative = text[at] == '-';
  if (negative) ++at;
  const double whole = ReadDigits(text, at, std::string_view::npos);
  double minutes = 0;
  double seconds = 0;
  double fraction = 0;
  if (SkipSeparators(text, at)) {
    // The limit of two digits lets the parts follow each other without separators: "12 345678"
    // reads as 12, 34, 56 and a fraction of .78.
    minutes = ReadDigits(text, at, 2);
    // `degrees` stays unwritten on this failure and on the one for seconds, whereas text without a
    // number sets it to 0.
    if (minutes > 59) return false;
    if (SkipSeparators(text, at)) {
      seconds = ReadDigits(text, at, 2);
      if (seconds > 59) return false;
      if (SkipSeparators(text, at)) {
        const size_t start = at;
        // Called only to move `at` past the digits; their value is worked out below as decimals,
        // so "78" counts as 0.78.
        ReadDigits(text, at, std::string_view::npos);
        if (at > start) {
          double scale = 1;
          for (size_t i = start; i < at; ++i) fraction += (text[i] - '0') * (scale /= 10);
        }
      }
    }
  }
  degrees = whole + (minutes + (seconds + fraction) / 60) / 60;
  // Negating the finished sum makes "-12 30" equal -12.5, not -11.5.
  if (negative) degrees = -degrees;
  if (end != nullptr) *end = at;
  return true;
}

