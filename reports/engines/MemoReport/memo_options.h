// The options of a project text item: its title ("Name") and its text
// template ("TextTemplate"). The engine and each of its sessions hold a
// copy.
#pragma once

#include "framework/module/object_map.h"
#include "framework/propobj/factory_templates.h"
#include "platform/framework/commands/korvel_categories.h"
#include "platform/framework/yqcom.h"
#include "reports/engines/MemoReport/memo_ids.h"

class TMemoReportOptions : public TComObjectRoot, public TMapPropertyObject {
 public:
  class TFactory : public TMapPropertyObjectFactory_Obj_A<TMemoReportOptions> {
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
  static const CLSID& GetObjectCLSID() { return CLSID_MemoReportOptions; }
  KV_BEGIN_CATEGORY_MAP(TMemoReportOptions)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelClass)
  KV_END_CATEGORY_MAP()

  TMemoReportOptions();
  HRESULT FinalConstruct() { return TMapPropertyObjectImp::FinalConstruct(); }
  void FinalRelease() { TMapPropertyObjectImp::FinalRelease(); }
  IPropertyObjectFactory* GetMapFactory() final { return GetFactory<TMemoReportOptions>(); }

  YString GetName() const { return name_; }
  HRESULT SetName(const YString& name) { return SetText(kMemoPropName, name_, name); }
  YString GetTextTemplate() const { return template_; }
  HRESULT SetTextTemplate(const YString& text) { return SetText(kMemoPropTemplate, template_, text); }
  HRESULT IsValidText(const YString&) const { return S_OK; }

 private:
  HRESULT SetText(int32_t id, YString& member, const YString& value);

  YString name_;
  YString template_;
};
