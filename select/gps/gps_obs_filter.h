// The test of Select GPS Obs: a GPS observation by the names of its two
// points, its type, start and duration, solution, enabled state,
// precisions, residuals and length. Nothing but GPS observations passes.
#pragma once

#include "platform/framework/com_object.h"
#include "platform/framework/commands/object_filter.h"
#include "platform/objcore/gps_time.h"
#include "select/masks/criteria_masks.h"
#include "select/ts/ts_occups_filter.h"

inline constexpr uint32_t kAnyObservationType = 0x1;
inline constexpr int32_t kAnySolution = -1;

// The five values compared, in their order.
enum TObsValue { kHorizontalPrecision, kVerticalPrecision, kHorizontalResidual, kVerticalResidual, kLength,
                 kObsValueCount };

struct TGPSObsCriteria {
  YString from_mask = "*";
  YString to_mask = "*";
  uint32_t type_set = kAnyObservationType;
  TGPSTimeNS start, duration;
  int32_t start_comparison = kCompareUnused;
  int32_t duration_comparison = kCompareUnused;
  int32_t solution_type = kAnySolution;
  int32_t enabled_choice = 2;
  double values[kObsValueCount] = {};
  int32_t comparisons[kObsValueCount] = {kCompareUnused, kCompareUnused, kCompareUnused, kCompareUnused,
                                         kCompareUnused};
};

// The type-set bit of an observation type (0 for a type without one).
uint32_t ObservationTypeBit(uint8_t type);
// "Greater than" strictly above, "Less than" up to the criterion.
bool NotGreaterPasses(double value, int32_t comparison, double criterion);

class TSelectGPSObsFilter : public TComObjectRoot, public IObjectFilter {
 public:
  TSelectGPSObsFilter() = default;
  virtual ~TSelectGPSObsFilter() = default;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IObjectFilter>(this, iid, ppv);
  }
  void SetCriteria(const TGPSObsCriteria& criteria);
  HRESULT Test(IPropertyObject* object) override;

 private:
  bool Passes(IPropertyObject* observation) const;

  TGPSObsCriteria criteria_;
  TCriteriaMask from_, to_;
};

ComPtr<IObjectFilter> CreateSelectGPSObsFilter(const TGPSObsCriteria& criteria);
