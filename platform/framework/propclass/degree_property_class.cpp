/*
 * Writes a float or double number of degrees as degrees, minutes and seconds, and reads such text
 * back. The four separator strings steer both directions: they are put between the parts on
 * output, and on input they select the packed reading or are turned into characters the general
 * parser understands. Rounding and the loose reading of parts come from the shared SplitSeconds
 * and ParseDmsText. The COM-style methods add the choice of decimals, the storage type and the
 * fallback to the base class.
 */
#include "platform/framework/propclass/degree_property_class.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "platform/framework/propclass/dms_text.h"
#include "platform/framework/propclass/value_text.h"
#include "platform/framework/property_proxy.h"

namespace {

constexpr int32_t kMostDecimals = 9;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The number a float value holds; nothing for any other value.
std::optional<double> FloatOf(const yq_com::bin_value& value) {
  const _bin_value_descr descr = value.GetDescr();
  const void* data = value.GetDataPtr();
  // The byte size must be that of a single element, so an array of floats gives nothing here and
  // as_text leaves it to the base class.
  if (descr.type != kBinFloat || data == nullptr || value.GetByteSize() != descr.size) return std::nullopt;
  if (descr.size == sizeof(double)) {
    double v;
    std::memcpy(&v, data, sizeof v);
    return v;
  }
  if (descr.size == sizeof(float)) {
    float v;
    std::memcpy(&v, data, sizeof v);
    return v;
  }
  return std::nullopt;
}

// "12.5": digits, one point, digits; nothing else.
std::optional<double> PlainDecimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  double whole = 0, fraction = 0, scale = 1;
  bool point = false, digits = false;
  for (char c : text) {
    if (c == '.' && !point) {
      point = true;
    } else if (IsDigit(c)) {
      // At least one digit is required, on either side of the point: "5." and ".5" are numbers,
      // "." is not.
      digits = true;
      if (point)
        fraction += (c - '0') * (scale /= 10);
      else
        whole = whole * 10 + (c - '0');
    } else {
      return std::nullopt;
    }
  }
  if (!digits) return std::nullopt;
  const double value = whole + fraction;
  return negative ? -value : value;
}

// DDD.MMSSss: the degrees before the point, then two digits of minutes, two
// of seconds and the seconds' decimals (missing digits count as zeros).
std::optional<double> PackedDegrees(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  std::string rest = point == std::string_view::npos ? std::string() : std::string(text.substr(point + 1));
  if (whole.empty() && rest.empty()) return std::nullopt;
  for (char c : whole)
    if (!IsDigit(c)) return std::nullopt;
  for (char c : rest)
    if (!IsDigit(c)) return std::nullopt;
  // Padding makes the four digits read below exist: "12.5" becomes 12 and "5000", which is 50
  // minutes and 0 seconds, or about 12.8333 degrees.
  if (rest.size() < 4) rest.append(4 - rest.size(), '0');
  double degrees = 0;
  for (char c : whole) degrees = degrees * 10 + (c - '0');
  const int minutes = (rest[0] - '0') * 10 + (rest[1] - '0');
  const int seconds = (rest[2] - '0') * 10 + (rest[3] - '0');
  if (minutes > 59 || seconds > 59) return std::nullopt;
  double fraction = 0, scale = 1;
  for (size_t i = 4; i < rest.size(); ++i) fraction += (rest[i] - '0') * (scale /= 10);
  // "12.345678" gives 12 + (34 + 56.78 / 60) / 60, about 12.58244. The sign is applied to the
  // whole sum, so "-0.30" keeps it although its degrees are zero.
  const double value = degrees + (minutes + (seconds + fraction) / 60) / 60;
  return negative ? -value : value;
}

// Every `from` in `text` replaced by `to`, left to right.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  // `from` must not be empty: the search would then match without advancing and the loop would not
  // end. Both uses in ParseDegrees test for that first.
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0;;) {
    const size_t found = text.find(from, at);
    out.append(text.substr(at, found == std::string_view::npos ? std::string_view::npos : found - at));
    if (found == std::string_view::npos) return out;
    out.append(to);
    at = found + from.size();
  }
}

}  // namespace

TDegreePropertyClass::TDegreePropertyClass(uint32_t flags, IMeasureUnit* unit, TPropertyDialogElemCreator* creator)
    : TPropertyClass(unit, creator), degree_flags_(flags) {
  SetDefaultStrings();
}

void TDegreePropertyClass::SetStrings(const YString& after_degrees, const YString& after_minutes,
                                      const YString& after_seconds, const YString& decimal_point) {
  strings_ = {after_degrees, after_minutes, after_seconds, decimal_point};
}

void TDegreePropertyClass::SetDefaultStrings() { SetStrings("\u00B0", "'", "\"", "."); }

YString TDegreePropertyClass::FormatDegrees(double degrees, int32_t decimals) const {
  if (!std::isfinite(degrees)) return YString();
  decimals = decimals < 0 ? 0 : decimals > kMostDecimals ? kMostDecimals : decimals;
  // The seconds are rounded here, before printing, so that 59.996 at two decimals carries into the
  // minutes instead of being printed as "60.00".
  const DmsParts parts = SplitSeconds(degrees * 3600.0, decimals);
  char seconds[32];
  // The width covers two digits, the point and the decimals, zero-filled: 5.5 gives "05.50" at two
  // decimals and a width of 5.
  std::snprintf(seconds, sizeof seconds, "%0*.*f", decimals > 0 ? decimals + 3 : 2, decimals, parts.seconds);
  std::string second_text(seconds);
  // snprintf writes the process locale's point; the class writes its own.
  if (decimals > 0) {
    // Counted from the end: "05.50" has length 5, so the point is at 5 - 2 - 1 = 2. An empty
    // replacement joins the digits, as the packed form needs.
    const size_t point = second_text.size() - static_cast<size_t>(decimals) - 1;
    second_text.replace(point, 1, strings_[kDecimalPoint]);
  }
  // An angle that rounds to nothing loses its minus sign: -0.000001 degrees is -0.0036 seconds,
  // which at two decimals shows as zero. The sign is written apart from the number because degrees
  // of 0 could not carry it.
  const bool non_zero = parts.degrees != 0 || parts.minutes != 0 || parts.seconds != 0;
  char head[32];
  std::snprintf(head, sizeof head, "%s%d", parts.negative && non_zero ? "-" : "", parts.degrees);
  char minutes[8];
  std::snprintf(minutes, sizeof minutes, "%02d", parts.minutes);
  return YString(head) + strings_[kAfterDegrees] + minutes + strings_[kAfterMinutes] + second_text +
         strings_[kAfterSeconds];
}

// Tries the readings from strict to loose and writes `degrees` only on success. Each step works on
// the text as the one before left it, so their order matters.
bool TDegreePropertyClass::ParseDegrees(std::string_view text, double& degrees) const {
  text = Trimmed(text);
  if (text.empty()) return false;
  std::string plain(text);
  // The class's own decimal point reads as ".".
  const YString& point = strings_[kDecimalPoint];
  // With "," as the decimal point, "12,5" becomes "12.5" and can pass as a plain decimal.
  if (!point.empty() && point != ".") plain = ReplaceAll(plain, point, ".");
  // Packed text looks just like a plain decimal but means something else, so this test has to come
  // before PlainDecimal. A packed class does not go on to the other readings when the text fails.
  const bool packed = strings_[kAfterDegrees] == "." && strings_[kAfterMinutes].empty() &&
                      strings_[kAfterSeconds].empty() && strings_[kDecimalPoint].empty();
  if (packed) {
    std::optional<double> value = PackedDegrees(plain);
    if (value) degrees = *value;
    return value.has_value();
  }
  if (std::optional<double> value = PlainDecimal(plain)) {
    degrees = *value;
    return true;
  }
  // The class's own separators may be letters ("12d34m56s"), which end an
  // angle for the loose reading below: they read as blanks.
  for (int which : {kAfterDegrees, kAfterMinutes, kAfterSeconds}) {
    const YString& separator = strings_[which];
    // A separator containing a digit, point or sign is left alone, since blanking it would also
    // break up the numbers themselves.
    if (separator.empty() || separator.find_first_of("0123456789.-+") != std::string::npos) continue;
    plain = ReplaceAll(plain, separator, " ");
  }
  // ParseDmsText also succeeds when a letter cuts the angle short, so the stopping place has to be
  // checked: "12x34" yields 12 and stops at the "x", and the digits after it make the text fail.
  size_t end = 0;
  double value = 0;
  if (!ParseDmsText(plain, value, &end)) return false;
  // Only separators (the symbols) may follow the seconds.
  for (size_t i = end; i < plain.size(); ++i)
    if (IsDigit(plain[i])) return false;
  degrees = value;
  return true;
}

HRESULT TDegreePropertyClass::as_text(YString* text, const yq_com::bin_value& value, const _bin_value_descr& descr,
                                      uint32_t flags, IUnknown* environment) {
  if (text == nullptr) return E_POINTER;
  std::optional<double> degrees = FloatOf(value);
  if (!degrees) return TPropertyClass::as_text(text, value, descr, flags, environment);
  // The top four bits give 0 to 15, which FormatDegrees limits to 9: flags of 0x38000000 ask for
  // three decimals.
  const int32_t decimals = (flags & kTextFlagDecimals) != 0 ? static_cast<int32_t>(flags >> 28) : decimals_;
  *text = FormatDegrees(*degrees, decimals);
  return S_OK;
}

HRESULT TDegreePropertyClass::from_text(const YString& text, yq_com::bin_value* value, const _bin_value_descr& descr,
                                        uint32_t flags, IUnknown* environment) {
  if (value == nullptr) return E_POINTER;
  if (Trimmed(text).empty()) return TPropertyClass::from_text(text, value, descr, flags, environment);
  double degrees = 0;
  if (!ParseDegrees(text, degrees)) return E_INVALIDARG;
  // A 4-byte float is built only when the descriptor asks for one; any other descriptor gets a
  // double, and a result other than S_OK from Assign is reported as E_INVALIDARG.
  const TStoredBinValue parsed = descr.type == kBinFloat && descr.size == sizeof(float)
                                     ? TStoredBinValue::Of(kBinFloat, static_cast<float>(degrees))
                                     : TStoredBinValue::Of(kBinFloat, degrees);
  return value->Assign(parsed) == S_OK ? S_OK : E_INVALIDARG;
}
