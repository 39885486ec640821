// The options of a repeated-observations item: its title ("Name"), the
// observations it compares ("Report Type": all, GPS vectors only,
// total-station shots only) and the read-only "Main" flag. The engine and
// each of its sessions hold a copy.
#pragma once

#include <cstdint>

#include "framework/module/object_map.h"
#include "framework/propobj/factory_templates.h"
#include "platform/framework/commands/korvel_categories.h"
#include "platform/framework/yqcom.h"
#include "reports/common/report_options.h"
#include "reports/engines/RepeatObsReport/repeat_obs_ids.h"

class TRecurReportOptions : public TComObjectRoot, public TMapPropertyObject, public TReportMainFlag {
 public:
  class TFactory : public TMapPropertyObjectFactory_Obj_A<TRecurReportOptions> {
   public:
    HRESULT InitFactory();
    // The options exist only as an engine and its sessions' copies.
    HRESULT CreateObject(IPropertyObject** out, IUnknown*) override {
      if (out != nullptr) *out = nullptr;
      return out != nullptr ? E_FAIL : E_POINTER;
    }
  };
  using FactoryClass = TFactory;
  static constexpr bool kOptionsClassWithoutRow = true;
  static const CLSID& GetObjectCLSID() { return CLSID_RecurReportOptions; }
  KV_BEGIN_CATEGORY_MAP(TRecurReportOptions)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelClass)
  KV_END_CATEGORY_MAP()

  TRecurReportOptions();
  HRESULT FinalConstruct() { return TMapPropertyObjectImp::FinalConstruct(); }
  void FinalRelease() { TMapPropertyObjectImp::FinalRelease(); }
  IPropertyObjectFactory* GetMapFactory() final { return GetFactory<TRecurReportOptions>(); }

  YString GetName() const { return name_; }
  HRESULT SetName(const YString& name);
  HRESULT IsValidName(const YString&) const { return S_OK; }
  unsigned char GetReportType() const { return report_type_; }
  HRESULT SetReportType(const unsigned char& type);
  HRESULT IsValidReportType(const unsigned char& type) const { return type <= 2 ? S_OK : E_INVALIDARG; }

 private:
  YString name_;
  unsigned char report_type_ = 1;
};
