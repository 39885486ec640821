#include "platform/host/objects/host_behaviours.h"

#include <cmath>
#include <numbers>
#include <optional>

#include "platform/framework/object_sets.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/host_object.h"
#include "platform/host/objects/host_values.h"

namespace {

constexpr int32_t kPropName = 1;
constexpr int32_t kPropProjectLink = 60;
constexpr int32_t kPropPointCodes = 48;

YString TextProperty(IPropertyObject* object, int32_t id) {
  TStoredBinValue v;
  if (object == nullptr || FAILED(object->get_Value(id, &v, 0))) return {};
  return TextOf(v);
}

constexpr int32_t kPropExclusions = 66;

HRESULT DeriveExclusionBit(THostObject* self, uint8_t bit, TStoredBinValue* out) {
  uint8_t bits = 0;
  self->ReadTyped(kPropExclusions, DescrOf(HostValueType::kU8), &bits, 0);
  const uint8_t excluded = (bits & bit) != 0 ? 1 : 0;
  *out = TStoredBinValue(DescrOf(HostValueType::kU8), &excluded);
  return S_OK;
}

constexpr int32_t kPropTsOccupation = 23, kPropTsStation = 2, kPropZenithAngle = 10, kPropSlopeDistance = 11;

std::optional<double> DoubleProperty(THostObject* self, int32_t id) {
  double v = 0;
  if (self->ReadTyped(id, DescrOf(HostValueType::kF64), &v, 0) != S_OK || !std::isfinite(v)) return std::nullopt;
  return v;
}

HRESULT AnswerDouble(std::optional<double> value, TStoredBinValue* out) {
  *out = value ? TStoredBinValue::Of(kBinFloat, *value) : EmptyValue();
  return S_OK;
}

}  // namespace

HRESULT DeriveTsStationName(THostObject* self, TStoredBinValue* out) {
  ComPtr<IPropertyObject> occupation;
  self->get_Object(kPropTsOccupation, &occupation, 0);
  const YString name = TextProperty(occupation.Get(), kPropTsStation);
  *out = name.empty() ? EmptyValue() : TStoredBinValue::Text(name);
  return S_OK;
}

HRESULT DeriveTsHorizontalDistance(THostObject* self, TStoredBinValue* out) {
  const auto sd = DoubleProperty(self, kPropSlopeDistance), z = DoubleProperty(self, kPropZenithAngle);
  return AnswerDouble(sd && z ? std::optional<double>(*sd * std::sin(*z)) : std::nullopt, out);
}

HRESULT DeriveTsVerticalAngle(THostObject* self, TStoredBinValue* out) {
  const auto z = DoubleProperty(self, kPropZenithAngle);
  return AnswerDouble(z ? std::optional<double>(std::numbers::pi / 2 - *z) : std::nullopt, out);
}

HRESULT DeriveTsVerticalDistance(THostObject* self, TStoredBinValue* out) {
  const auto sd = DoubleProperty(self, kPropSlopeDistance), z = DoubleProperty(self, kPropZenithAngle);
  return AnswerDouble(sd && z ? std::optional<double>(*sd * std::cos(*z)) : std::nullopt, out);
}

HRESULT DeriveExcludedHA(THostObject* self, TStoredBinValue* out) { return DeriveExclusionBit(self, 0x01, out); }
HRESULT DeriveExcludedZA(THostObject* self, TStoredBinValue* out) { return DeriveExclusionBit(self, 0x02, out); }
HRESULT DeriveExcludedSD(THostObject* self, TStoredBinValue* out) { return DeriveExclusionBit(self, 0x08, out); }

YString FileTitleOf(const YString& path) {
  const size_t slash = path.find_last_of("/\\");
  YString title = slash == YString::npos ? path : path.substr(slash + 1);
  const size_t dot = title.find_last_of('.');
  if (dot != YString::npos && dot != 0) title.resize(dot);
  return title;
}

HRESULT DeriveFileTitle(THostObject* self, TStoredBinValue* out) {
  *out = TStoredBinValue::Text(FileTitleOf(TextProperty(self->Identity(), kPropName)));
  return S_OK;
}

HRESULT DeriveProjectPath(THostObject* self, TStoredBinValue* out) {
  ComPtr<IPropertyObject> project;
  self->get_Object(kPropProjectLink, &project, 0);
  *out = project ? TStoredBinValue::Text(TextProperty(project.Get(), kPropName)) : EmptyValue();
  return S_OK;
}

HRESULT DeriveCodesText(THostObject* self, TStoredBinValue* out) {
  ComPtr<IPropertyObjectSet> codes;
  YString text;
  if (SUCCEEDED(self->get_Members(kPropPointCodes, &CLSID_HostPointCode, &codes)) && codes) {
    for (uint32_t i = 0; i < codes->count(); ++i) {
      ComPtr<IPropertyObject> code;
      codes->get_at(i, &code);
      if (i != 0) text += ',';
      text += TextProperty(code.Get(), kPropName);
    }
  }
  *out = TStoredBinValue::Text(text);
  return S_OK;
}
