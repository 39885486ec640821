// A small options class for the property-editor tests: values kept by id,
// dialog properties on two pages, an elevation mask that only takes 1 to
// 90 and a name that must be given.
#pragma once

#include <map>

#include "platform/framework/propclass/enum_property_class.h"
#include "platform/framework/propclass/property_sheet.h"
#include "platform/framework/yqcom.h"

namespace kvdlg::testing {

enum OptionId : int32_t {
  kName = 1,
  kComment = 16,
  kElevationMask = 8,
  kSatSystem = 9,
  kEnableKinematic = 12,
  kDryTemp = 33,
  kUseMeteo = 31,
  kCountDOPs = 41,
  kNoSheet = 70,  // a property the dialog does not show
};

// The name is the key: it refuses an empty text, and "Taken" as if another
// object held it.
inline constexpr HRESULT kNameEmptyRefused = MakeHResult(0x80040001u);
inline constexpr HRESULT kNameTakenRefused = MakeHResult(0x80040004u);

class TestOptions : public TComObjectRoot, public TMapPropertyObject {
 public:
  TestOptions();
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IPropertyObject>(this, iid, ppv);
  }
  HRESULT FinalConstruct() { return TMapPropertyObjectImp::FinalConstruct(); }
  void FinalRelease() { TMapPropertyObjectImp::FinalRelease(); }
  IPropertyObjectFactory* GetMapFactory() override;
  static IPropertyObjectFactory* Factory();

  const TStoredBinValue& Value(int32_t id) const { return values_.at(id); }
  HRESULT Store(int32_t id, const yq_com::bin_value& value);
  int writes = 0;

 private:
  std::map<int32_t, TStoredBinValue> values_;
};

// A new options object, held by the caller.
ComPtr<IPropertyObject> NewOptions();
TestOptions* Options(IPropertyObject* object);
// A plain set holding the objects.
ComPtr<IPropertyObjectSet> SetOf(std::initializer_list<IPropertyObject*> objects);

int32_t IntOf(IPropertyObject* object, int32_t id);
YString TextOf(IPropertyObject* object, int32_t id);
double DoubleOf(IPropertyObject* object, int32_t id);

}  // namespace kvdlg::testing
