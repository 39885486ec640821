#include "platform/host/objects/host_raw_data.h"

#include <cmath>
#include <memory>

#include "platform/gnssraw/ephemeris_records.h"
#include "platform/gnssraw/epoch_windows.h"
#include "platform/gnssraw/raw_epoch_record.h"
#include "platform/host/objects/host_tear_off.h"
#include "platform/host/objects/host_values.h"

namespace {

namespace gr = kv::gnssraw;

constexpr int32_t kPropAntenna = 3, kPropHeight = 4, kPropSlant = 5, kPropStart = 6, kPropEnd = 7;
constexpr int32_t kPropSource = 51;
constexpr int32_t kPropOffsetAzimuth = 81, kPropOffsetAlong = 82, kPropOffsetHeight = 83, kPropOffsetAcross = 84;
constexpr int32_t kAntennaRadius = 3, kAntennaL1Up = 4, kAntennaSlantCorrection = 6, kAntennaL1East = 8,
                  kAntennaL1North = 10;

double ReadDouble(IPropertyObject* object, int32_t id) {
  TStoredBinValue v;
  double d = 0.0;
  if (object == nullptr || object->get_Value(id, &v, 0) != S_OK) return 0.0;
  return CopyToTyped(v, DescrOf(HostValueType::kF64), &d) == S_OK ? d : 0.0;
}

uint8_t ReadByte(IPropertyObject* object, int32_t id) {
  TStoredBinValue v;
  uint8_t b = 0;
  if (object == nullptr || object->get_Value(id, &v, 0) != S_OK) return 0;
  return CopyToTyped(v, DescrOf(HostValueType::kU8), &b) == S_OK ? b : 0;
}

std::string ReadText(IPropertyObject* object, int32_t id, int32_t index) {
  TStoredBinValue v;
  if (object->get_Value(id, &v, index) != S_OK) return {};
  return TextOf(v);
}

bool ReadTime(IPropertyObject* object, int32_t id, gr::GpsTime* out) {
  TStoredBinValue v;
  uint32_t words[2]{};
  if (object->get_Value(id, &v, 0) != S_OK || CopyToTyped(v, DescrOf(HostValueType::kTimeNS), words) != S_OK)
    return false;
  *out = gr::GpsTime{words[0], words[1]};
  return true;
}

ComPtr<IPropertyObject> AntennaOf(IPropertyObject* occupation) {
  ComPtr<IPropertyObject> antenna;
  if (occupation != nullptr) occupation->get_Object(kPropAntenna, &antenna, 0);
  return antenna;
}

// The store and window an occupation's epochs come from.
struct RawWindow {
  std::shared_ptr<const gr::StoreOutcome> outcome;
  gr::TimeWindow window;
};

bool FindRawWindow(IPropertyObject* occupation, RawWindow* out) {
  ComPtr<IPropertyObject> record;
  occupation->get_Object(kPropSource, &record, 0);
  gr::RinexSource source;
  if (!record || !ReadRinexSource(record.Get(), &source)) return false;
  if (!ReadTime(occupation, kPropStart, &out->window.start) || !ReadTime(occupation, kPropEnd, &out->window.end))
    return false;
  out->outcome = gr::SharedRinexStore(source);
  return out->outcome && out->outcome->store != nullptr;
}

// The face keeps the store it was made over: the occupation's span and
// source are read once, when the face is asked for.
class RawEpochSourceFace final : public THostTearOff<IRawEpochSource> {
 public:
  RawEpochSourceFace(IPropertyObject* occupation, RawWindow raw)
      : THostTearOff(occupation), raw_(std::move(raw)) {}


  HRESULT GetEpochCount(uint32_t* count) override {
    if (count == nullptr) return E_POINTER;
    *count = gr::CountEpochs(Store(), raw_.window);
    return S_OK;
  }
  HRESULT Reserved2() override { return E_NOTIMPL; }
  HRESULT Reserved3() override { return E_NOTIMPL; }
  HRESULT Reserved4() override { return E_NOTIMPL; }
  HRESULT ReadEpochs(uint32_t first, uint32_t count, uint32_t capacity, uint32_t reserved, uint32_t content,
                     uint8_t* records) override {
    if (records == nullptr) return E_POINTER;
    if (reserved != 0) return E_INVALIDARG;
    switch (gr::ReadEpochs(Store(), raw_.window, first, count, capacity, content, records)) {
      case gr::ReadResult::Ok:
        return S_OK;
      case gr::ReadResult::CapacityAboveLimit:
      case gr::ReadResult::OutOfRange:
        return E_INVALIDARG;
      case gr::ReadResult::NoRecord:
        break;
    }
    return E_FAIL;
  }
  HRESULT SatelliteMask(uint8_t selector, uint64_t* mask) override {
    if (mask == nullptr) return E_POINTER;
    *mask = 0;
    const auto bits = gr::SatelliteMask(Store(), raw_.window, selector);
    if (!bits) return E_INVALIDARG;
    *mask = *bits;
    return S_OK;
  }

 private:
  const gr::RinexStore& Store() const { return *raw_.outcome->store; }
  RawWindow raw_;
};

class AntennaOffsetsFace final : public THostTearOff<IAntennaOffsets> {
 public:
  using THostTearOff::THostTearOff;
  HRESULT GetOffset(double* north, double* east, double* up, int32_t* kind) override {
    if (north == nullptr || east == nullptr || up == nullptr || kind == nullptr) return E_POINTER;
    std::array<double, 3> neu{};
    switch (*kind) {
      case kAntennaOffsetMarkToL1:
        neu = MarkToL1Offset(Object());
        break;
      case kAntennaOffsetReferenceToL1:
        neu = ReferenceToL1Offset(Object());
        break;
      case kAntennaOffsetMarkToReference: {
        const auto mark = MarkToL1Offset(Object());
        const auto reference = ReferenceToL1Offset(Object());
        for (int i = 0; i < 3; ++i) neu[i] = mark[i] - reference[i];
        break;
      }
      default:
        return E_INVALIDARG;
    }
    *north = neu[0];
    *east = neu[1];
    *up = neu[2];
    return S_OK;
  }
};

// Records are made from the shared store when the face is asked for; the
// enumerators keep them alive on their own.
class EphemerisSourceFace final : public THostTearOff<IEphemerisSource> {
 public:
  EphemerisSourceFace(IPropertyObject* occupation, ComPtr<IEphemerisSource> records)
      : THostTearOff(occupation), records_(std::move(records)) {}

  HRESULT CreateEnumerator(int32_t reserved1, int32_t reserved2, int32_t reserved3, int32_t kind,
                           IEnumEphemeris** out) override {
    return records_->CreateEnumerator(reserved1, reserved2, reserved3, kind, out);
  }
  HRESULT ReadEphemeris(_EphemKey key, int32_t reserved, uint8_t* buffer) override {
    return records_->ReadEphemeris(key, reserved, buffer);
  }

 private:
  ComPtr<IEphemerisSource> records_;
};

}  // namespace

bool OccupationRawData(IPropertyObject* occupation, std::shared_ptr<const gr::StoreOutcome>* outcome,
                       gr::TimeWindow* window) {
  RawWindow raw;
  if (occupation == nullptr || !FindRawWindow(occupation, &raw)) return false;
  if (outcome != nullptr) *outcome = raw.outcome;
  if (window != nullptr) *window = raw.window;
  return true;
}

bool ReadRinexSource(IPropertyObject* source_record, gr::RinexSource* out) {
  if (source_record == nullptr || out == nullptr) return false;
  *out = gr::RinexSource{};
  out->observation.name = ReadText(source_record, 1, 0);
  out->observation.text = ReadText(source_record, kPropSourceObservationText, 0);
  if (out->observation.text.empty()) return false;
  uint32_t count = 0;
  source_record->get_ValueDims(kPropSourceNavigationTexts, &count);
  for (uint32_t i = 0; i < count; ++i) {
    const auto index = static_cast<int32_t>(i);
    out->navigation.push_back({ReadText(source_record, kPropSourceNavigationNames, index),
                               ReadText(source_record, kPropSourceNavigationTexts, index)});
  }
  return true;
}

HRESULT WriteRinexSource(IPropertyObject* source_record, const gr::RinexSource& source, POExecutionContext* context) {
  if (source_record == nullptr) return E_POINTER;
  HRESULT hr = source_record->set_Value(1, TStoredBinValue::Text(source.observation.name), 0, 0, context);
  if (SUCCEEDED(hr))
    hr = source_record->set_Value(kPropSourceObservationText, TStoredBinValue::Text(source.observation.text), 0, 0,
                                  context);
  return SUCCEEDED(hr) ? WriteRinexNavigation(source_record, source.navigation, context) : hr;
}

HRESULT WriteRinexNavigation(IPropertyObject* source_record, const std::vector<gr::NamedText>& navigation,
                             POExecutionContext* context) {
  if (source_record == nullptr) return E_POINTER;
  HRESULT hr = S_OK;
  for (size_t i = 0; SUCCEEDED(hr) && i < navigation.size(); ++i) {
    const auto index = static_cast<int32_t>(i);
    hr = source_record->set_Value(kPropSourceNavigationNames, TStoredBinValue::Text(navigation[i].name), index, 0,
                                  context);
    if (SUCCEEDED(hr))
      hr = source_record->set_Value(kPropSourceNavigationTexts, TStoredBinValue::Text(navigation[i].text), index, 0,
                                    context);
  }
  return hr;
}

std::array<double, 3> MarkToL1Offset(IPropertyObject* occupation, std::string* warning) {
  if (occupation == nullptr) return {};
  const ComPtr<IPropertyObject> antenna = AntennaOf(occupation);
  // Without an antenna every term counts 0: the eccentric offsets as well.
  const auto at_occupation = [&](int32_t id) { return antenna ? ReadDouble(occupation, id) : 0.0; };
  const auto at_antenna = [&](int32_t id) { return antenna ? ReadDouble(antenna.Get(), id) : 0.0; };
  const double azimuth = at_occupation(kPropOffsetAzimuth);
  const double along = at_occupation(kPropOffsetAlong);
  const double up = at_occupation(kPropOffsetHeight);
  const double across = at_occupation(kPropOffsetAcross);

  std::array<double, 3> neu{};
  neu[0] = at_antenna(kAntennaL1North) + std::cos(azimuth) * along - std::sin(azimuth) * across;
  neu[1] = at_antenna(kAntennaL1East) + std::sin(azimuth) * along + std::cos(azimuth) * across;
  if (occupation->IsValidProperty(kPropHeight) != S_OK) {
    neu[2] = up + at_antenna(kAntennaL1Up);
  } else {
    const double h = ReadDouble(occupation, kPropHeight);
    if (ReadByte(occupation, kPropSlant) == 0) {
      neu[2] = h + at_antenna(kAntennaL1Up) + up;
    } else {
      const double radius = at_antenna(kAntennaRadius);
      const double square = h * h - radius * radius;
      if (!(square >= 0.0) && warning != nullptr)
        *warning = "slant height " + std::to_string(h) + " m is shorter than the antenna radius " +
                   std::to_string(radius) + " m";
      neu[2] = (square > 0.0 ? std::sqrt(square) : 0.0) + at_antenna(kAntennaSlantCorrection);
    }
  }
  return neu;
}

std::array<double, 3> ReferenceToL1Offset(IPropertyObject* occupation) {
  const ComPtr<IPropertyObject> antenna = AntennaOf(occupation);
  if (!antenna) return {};
  return {ReadDouble(antenna.Get(), kAntennaL1North), ReadDouble(antenna.Get(), kAntennaL1East),
          ReadDouble(antenna.Get(), kAntennaL1Up)};
}

HRESULT CreateRawEpochSourceFace(IPropertyObject* occupation, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  RawWindow raw;
  if (occupation == nullptr || !FindRawWindow(occupation, &raw)) return E_NOINTERFACE;
  *out = static_cast<IRawEpochSource*>(new RawEpochSourceFace(occupation, std::move(raw)));
  return S_OK;
}

HRESULT CreateAntennaOffsetsFace(IPropertyObject* occupation, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (occupation == nullptr) return E_POINTER;
  *out = static_cast<IAntennaOffsets*>(new AntennaOffsetsFace(occupation));
  return S_OK;
}

HRESULT CreateEphemerisSourceFace(IPropertyObject* occupation, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  RawWindow raw;
  if (occupation == nullptr || !FindRawWindow(occupation, &raw)) return E_NOINTERFACE;
  auto records = std::make_shared<const std::vector<gr::EphemerisRecord>>(
      gr::BroadcastEphemerisRecords(*raw.outcome->store));
  ComPtr<IEphemerisSource> source;
  const HRESULT hr = gr::CreateEphemerisSource(std::move(records), &source);
  if (FAILED(hr)) return hr;
  *out = static_cast<IEphemerisSource*>(new EphemerisSourceFace(occupation, std::move(source)));
  return S_OK;
}
