#include "processing/results/index/occupation_offset.h"

#include <atomic>

#include "framework/propobj/property_access.h"
#include "platform/gnssraw/raw_data_interfaces.h"

namespace {

// The host's GPS occupation answers its offsets through IAntennaOffsets.
bool ReadOffsetInterface(IPropertyObject* occupation, int32_t kind, std::array<double, 3>* neu) {
  ComPtr<IAntennaOffsets> offsets;
  if (FAILED(occupation->QueryInterface(IID_OF(IAntennaOffsets), offsets.AsVoidOut())) || !offsets) return false;
  int32_t asked = kind;
  return SUCCEEDED(offsets->GetOffset(&(*neu)[0], &(*neu)[1], &(*neu)[2], &asked));
}

std::atomic<OccupationOffsetReader> current_reader{&ReadOffsetInterface};

}  // namespace

OccupationOffsetReader SetOccupationOffsetReader(OccupationOffsetReader reader) {
  return current_reader.exchange(reader != nullptr ? reader : &ReadOffsetInterface);
}

std::array<double, 3> GetOccupationOffset(IPropertyObject* observation, bool base) {
  return GetOccupationOffset(observation, base, kOffsetMarkToReferencePoint);
}

std::array<double, 3> GetOccupationOffset(IPropertyObject* observation, bool base, int32_t kind) {
  std::array<double, 3> neu{};
  if (observation == nullptr) return neu;
  const TComPropertyObject occupation = GetFirstReferencedObject(observation, base);
  if (!occupation) return neu;
  std::array<double, 3> read{};
  if (current_reader.load()(occupation.get(), kind, &read)) neu = read;
  return neu;
}
