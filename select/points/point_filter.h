// The test of Select Points: name, note, codes, source, layer, standard
// deviations, adjustment state and point type, in that order; the first
// criterion a point fails rejects it. The filter keeps its own copies of
// the criteria and never looks back at the dialog.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/framework/com_object.h"
#include "platform/framework/commands/object_filter.h"
#include "select/masks/criteria_masks.h"

// Item data of the threshold and enabled combo boxes.
inline constexpr uint32_t kThresholdGreater = 0;
inline constexpr uint32_t kThresholdLess = 1;
inline constexpr uint32_t kThresholdUnused = 3;
inline constexpr uint32_t kEnabledOnly = 0;
inline constexpr uint32_t kDisabledOnly = 1;
inline constexpr uint32_t kEnabledUnused = 2;
inline constexpr uint32_t kAllPointTypes = 0xFFFFFFFFu;

struct TPointCriteria {
  YString name_mask = "*";
  YString note_mask = "*";
  YString code_mask = "*";
  YString layer_mask = "*";
  YString source_mask = "*";
  double horizontal_threshold = 0.0;
  double vertical_threshold = 0.0;
  uint32_t horizontal_mode = kThresholdUnused;
  uint32_t vertical_mode = kThresholdUnused;
  uint32_t enabled_mode = kEnabledUnused;
  uint32_t type_set = kAllPointTypes;
};

// Whether a point of flags `t` belongs to a category of the type set `s`:
// the three control tests, then the first category line that matches.
bool PointTypeAccepted(uint32_t t, uint32_t s);
// A name beginning with "#" or "!".
bool IsAnonymousName(std::string_view name);
// Whether any observation or set-up uses the point, directly or through
// its chain (property 85).
bool IsConnectedPoint(IPropertyObject* point);

class TSelectPointsFilter : public TComObjectRoot, public IObjectFilter {
 public:
  TSelectPointsFilter() = default;
  virtual ~TSelectPointsFilter() = default;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IObjectFilter>(this, iid, ppv);
  }

  void SetCriteria(const TPointCriteria& criteria);
  // 0 accepts the point, 1 rejects it (and any object not a point).
  HRESULT Test(IPropertyObject* object) override;

  bool MatchLayerMask(IPropertyObject* point) const;

 private:
  bool Accepts(IPropertyObject* point) const;

  TPointCriteria criteria_;
  TCriteriaMask name_, note_, codes_, layer_, source_;
};

// A new filter holding `criteria`, one reference owned by the caller.
ComPtr<IObjectFilter> CreateSelectPointsFilter(const TPointCriteria& criteria);
