// The test of Select TS Occupations: an occupation by its point name,
// source and instrument height; with "Related point" a point passes when
// one of its occupations does, with "Related obs" an observation when its
// occupation does.
#pragma once

#include "platform/framework/com_object.h"
#include "platform/framework/commands/object_filter.h"
#include "select/masks/criteria_masks.h"

// Comparisons of a value with its criterion (item data of the lists).
inline constexpr int32_t kCompareGreater = 0;
inline constexpr int32_t kCompareLess = 1;
inline constexpr int32_t kCompareEqual = 2;
inline constexpr int32_t kCompareUnused = 3;

struct TTSOccupsCriteria {
  YString name_mask = "*";
  YString source_mask = "*";
  double instrument_height = 0.0;
  int32_t height_comparison = kCompareUnused;
  bool related_points = false;
  bool related_observations = false;
};

class TSelectTSOccupsFilter : public TComObjectRoot, public IObjectFilter {
 public:
  TSelectTSOccupsFilter() = default;
  virtual ~TSelectTSOccupsFilter() = default;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IObjectFilter>(this, iid, ppv);
  }
  void SetCriteria(const TTSOccupsCriteria& criteria);
  HRESULT Test(IPropertyObject* object) override;

 private:
  bool OccupationPasses(IPropertyObject* occupation) const;

  TTSOccupsCriteria criteria_;
  TCriteriaMask name_, source_;
};

ComPtr<IObjectFilter> CreateSelectTSOccupsFilter(const TTSOccupsCriteria& criteria);
