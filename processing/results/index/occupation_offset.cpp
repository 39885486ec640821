#include "processing/results/index/occupation_offset.h"

#include <atomic>

#include "framework/propobj/property_access.h"

namespace {

bool NoOffsetInterface(IPropertyObject*, int32_t, std::array<double, 3>*) { return false; }

std::atomic<OccupationOffsetReader> current_reader{&NoOffsetInterface};

}  // namespace

OccupationOffsetReader SetOccupationOffsetReader(OccupationOffsetReader reader) {
  return current_reader.exchange(reader != nullptr ? reader : &NoOffsetInterface);
}

std::array<double, 3> GetOccupationOffset(IPropertyObject* observation, bool base) {
  std::array<double, 3> neu{};
  if (observation == nullptr) return neu;
  const TComPropertyObject occupation = GetFirstReferencedObject(observation, base);
  if (!occupation) return neu;
  std::array<double, 3> read{};
  if (current_reader.load()(occupation.get(), kOffsetMarkToReferencePoint, &read)) neu = read;
  return neu;
}
