// The test of Select GPS Occupations: an occupation by its point name,
// original name, its point's codes, source, method, antenna height and
// start, end and duration; with "Related point" a point passes when one of
// its occupations does, with "Related obs" an observation when an
// occupation at one of its ends does.
#pragma once

#include "platform/framework/com_object.h"
#include "platform/framework/commands/object_filter.h"
#include "platform/objcore/gps_time.h"
#include "select/masks/criteria_masks.h"
#include "select/ts/ts_occups_filter.h"

inline constexpr uint32_t kAllMethods = 0xFFFFFFFFu;

struct TGPSOccupsCriteria {
  YString name_mask = "*";
  YString original_name_mask = "*";
  YString code_mask = "*";
  YString source_mask = "*";
  uint32_t method_set = kAllMethods;
  double antenna_height = 0.0;
  int32_t height_comparison = kCompareUnused;
  TGPSTimeNS start, end, duration;
  int32_t start_comparison = kCompareUnused;
  int32_t end_comparison = kCompareUnused;
  int32_t duration_comparison = kCompareUnused;
  bool related_points = false;
  bool related_observations = false;
};

// Whether method `method` is in the set: bit `method`; a method of 32 or
// more only when the set admits every method.
bool MethodAdmitted(uint32_t method, uint32_t method_set);
// A time against its criterion: "Greater than" strictly later, "Less than"
// not later; any other comparison sets no condition.
bool TimePasses(TGPSTimeNS value, int32_t comparison, TGPSTimeNS criterion);
// A length against its criterion: both strict; "Equal to" without
// tolerance; "Do not use" (and any other number) sets no condition.
bool ValuePasses(double value, int32_t comparison, double criterion);

class TSelectGPSOccupsFilter : public TComObjectRoot, public IObjectFilter {
 public:
  TSelectGPSOccupsFilter() = default;
  virtual ~TSelectGPSOccupsFilter() = default;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IObjectFilter>(this, iid, ppv);
  }
  void SetCriteria(const TGPSOccupsCriteria& criteria);
  HRESULT Test(IPropertyObject* object) override;
  bool OccupationPasses(IPropertyObject* occupation) const;

 private:
  bool CodesPass(IPropertyObject* occupation) const;

  TGPSOccupsCriteria criteria_;
  TCriteriaMask name_, original_name_, codes_, source_;
};

ComPtr<IObjectFilter> CreateSelectGPSOccupsFilter(const TGPSOccupsCriteria& criteria);
