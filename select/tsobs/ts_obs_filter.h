// The test of Select TS Obs: a total-station observation by its from- and
// to-point names, source, enabled state and nine values; an occupation
// passes when one of its observations does, a point (only with "Related
// point") when one of the observations it carries does.
#pragma once

#include <vector>

#include "platform/framework/com_object.h"
#include "platform/framework/commands/object_filter.h"
#include "select/masks/criteria_masks.h"
#include "select/points/point_filter.h"  // the enabled-state choices
#include "select/ts/ts_occups_filter.h"

// The nine numeric criteria, in the one order the dialog, its settings and
// the filter share. Criteria 3 to 5 are angles, the others lengths.
enum TTSObsValue {
  kTSHorzResidual, kTSVertResidual, kTSReflectorHeight, kTSHorzAngle, kTSVertAngle, kTSZenithAngle,
  kTSHorzDist, kTSVertDist, kTSSlopeDist, kTSObsValueCount
};


struct TTSObsCriteria {
  YString from_mask = "*";
  YString to_mask = "*";
  YString source_mask = "*";
  int32_t enabled_mode = static_cast<int32_t>(kEnabledUnused);
  // Lengths in metres, angles in the unit the observations store them in.
  double values[kTSObsValueCount] = {};
  int32_t comparisons[kTSObsValueCount] = {kCompareUnused, kCompareUnused, kCompareUnused,
                                           kCompareUnused, kCompareUnused, kCompareUnused,
                                           kCompareUnused, kCompareUnused, kCompareUnused};
  bool related_points = false;
};

// The observation property each numeric criterion compares.
int32_t TSObsValueProperty(int value);

class TSelectTSObsFilter : public TComObjectRoot, public IObjectFilter {
 public:
  TSelectTSObsFilter() = default;
  virtual ~TSelectTSObsFilter() = default;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IObjectFilter>(this, iid, ppv);
  }
  void SetCriteria(const TTSObsCriteria& criteria);
  HRESULT Test(IPropertyObject* object) override;

 private:
  // `path` holds the objects whose members are being tested: an object met
  // again on it is rejected, so a cycle of member sets cannot recurse
  // without end.
  bool Passes(IPropertyObject* object, std::vector<IPropertyObject*>& path) const;
  bool AnyMemberPasses(IPropertyObject* object, int32_t code, const GUID* clsid,
                       std::vector<IPropertyObject*>& path) const;
  bool ObservationPasses(IPropertyObject* observation) const;

  TTSObsCriteria criteria_;
  TCriteriaMask from_, to_, source_;
};

ComPtr<IObjectFilter> CreateSelectTSObsFilter(const TTSObsCriteria& criteria);
