#include "select/tsobs/angle_field_text.h"

#include <numbers>

#include "platform/framework/com_object.h"
#include "platform/framework/propclass/degree_property_class.h"

namespace kvselect {
namespace {
constexpr double kDegreesPerRadian = 180.0 / std::numbers::pi;

// Made for each use and released after it, as property classes are.
ComPtr<TDegreePropertyClass> DegreeText() {
  TComObject<TDegreePropertyClass>* made = nullptr;
  if (FAILED(TComObject<TDegreePropertyClass>::Create(&made))) return nullptr;
  return ComPtr<TDegreePropertyClass>::Adopt(made);
}
}  // namespace

YString AngleFieldText(double radians) {
  ComPtr<TDegreePropertyClass> degrees = DegreeText();
  return degrees ? degrees->FormatDegrees(radians * kDegreesPerRadian, TDegreePropertyClass::kDefaultDecimals)
                 : YString();
}

bool ReadAngleFieldText(const YString& text, double& radians) {
  double degrees = 0;
  ComPtr<TDegreePropertyClass> reader = DegreeText();
  if (!reader || !reader->ParseDegrees(text, degrees)) return false;
  radians = degrees / kDegreesPerRadian;
  return true;
}

}  // namespace kvselect
