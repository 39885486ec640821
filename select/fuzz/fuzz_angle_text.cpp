// Any bytes as an angle text read by the degree property class under the
// separator sets of the project's angle formats (and the default one with a
// decimal comma),
// with the decimals and the angular unit taken from the first byte. The
// read must end without a fault and, when it gives a finite angle, that
// angle written again and read back must come within half a unit of the
// last decimal of the seconds, also after a trip through the unit.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/framework/com_object.h"
#include "platform/framework/propclass/degree_property_class.h"
#include "platform/framework/propclass/value_text.h"
#include "platform/framework/stored_value.h"
#include "platform/geo/geo_coord_point.h"

namespace {

constexpr size_t kCap = 4096;
constexpr _bin_value_descr kDouble{kBinFloat, 8, 1};
// Beyond this the seconds' decimals are below a double's resolution.
constexpr double kLargestChecked = 1e6;

struct Separators {
  const char* texts[4];
};
const Separators kSeparators[] = {{{"\u00B0", "'", "\"", "."}},  // format 0 (the default)
                                  {{" ", " ", "", "."}},         // format 2
                                  {{".", "", "", ""}},           // format 3 (packed DDD.MMSSss)
                                  {{"\u00B0", "'", "\"", ","}}};

void Require(bool condition) {
  if (!condition) std::abort();
}

bool Read(TDegreePropertyClass* cls, const std::string& text, double& degrees) {
  TStoredBinValue value = TStoredBinValue::Of(kBinFloat, 0.0);
  if (cls->from_text(text, &value, kDouble, 0, nullptr) != S_OK) return false;
  if (value.GetByteSize() != sizeof degrees) return false;  // the empty value of an empty text
  std::memcpy(&degrees, value.GetData(), sizeof degrees);
  return true;
}

std::string Write(TDegreePropertyClass* cls, double degrees, uint32_t decimals) {
  YString text;
  Require(cls->as_text(&text, TStoredBinValue::Of(kBinFloat, degrees), kDouble, MakeDecimalsFlags(0, decimals),
                       nullptr) == S_OK);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t control = data[0];
  const Separators& separators = kSeparators[control & 3];
  const uint32_t decimals = (control >> 2) & 7;
  const int32_t unit = (control >> 5) % geo::kAngularUnitCount;
  const std::string text(reinterpret_cast<const char*>(data + 1), std::min(size - 1, kCap));

  TComObject<TDegreePropertyClass>* made = nullptr;
  Require(TComObject<TDegreePropertyClass>::Create(&made) == S_OK);
  ComPtr<TDegreePropertyClass> cls = ComPtr<TDegreePropertyClass>::Adopt(made);
  cls->SetStrings(separators.texts[0], separators.texts[1], separators.texts[2], separators.texts[3]);

  double degrees = 0;
  if (!Read(cls.Get(), text, degrees) || !std::isfinite(degrees) || std::fabs(degrees) > kLargestChecked) return 0;
  // Half a unit of the last decimal of the seconds, in degrees, and room
  // for the double's rounding of the degrees themselves.
  const double tolerance = 0.5 * std::pow(10.0, -static_cast<double>(decimals)) / 3600.0 * (1 + 1e-9) +
                           std::fabs(degrees) * 1e-14 + 1e-12;
  double again = 0;
  const std::string written = Write(cls.Get(), degrees, decimals);
  Require(Read(cls.Get(), written, again));
  Require(std::fabs(again - degrees) <= tolerance);

  // Through the angular unit and back (the unit table's factors to radians).
  const double radians = degrees * GeoCoordPoint::AngularUnitCoef[geo::kAngleDecimalDegrees];
  const double in_unit = radians / GeoCoordPoint::AngularUnitCoef[unit];
  const double back = in_unit * GeoCoordPoint::AngularUnitCoef[unit] /
                      GeoCoordPoint::AngularUnitCoef[geo::kAngleDecimalDegrees];
  Require(Read(cls.Get(), Write(cls.Get(), back, decimals), again));
  Require(std::fabs(again - degrees) <= tolerance + std::fabs(degrees) * 1e-12);
  return 0;
}
