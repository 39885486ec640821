// The logo report engine: its item puts the maker's logo into a report.
// The session copies KORVEL2.gif from the reports folder into the
// temporary folder when it is made (a private copy renamed over the old
// one, never written through a link) and its worker writes a fragment that
// shows the logo by that name. A missing logo is not noticed: the item is
// written all the same and the report shows no picture there.
#pragma once

#include "framework/propobj/factory_templates.h"
#include "platform/framework/commands/korvel_categories.h"
#include "platform/framework/yqcom.h"
#include "reports/engines/EmblemReport/emblem_report_ids.h"
#include "reports/engines/item_session/item_engine.h"


// No properties: the sheet has its title only.
class TEmblemReportOptions : public TComObjectRoot, public TMapPropertyObject {
 public:
  class TEmblemReportOptionsFactory : public TMapPropertyObjectFactory_Obj_A<TEmblemReportOptions> {
   public:
    HRESULT InitFactory();
    HRESULT CreateObject(IPropertyObject** out, IUnknown*) override {
      if (out != nullptr) *out = nullptr;
      return out != nullptr ? E_FAIL : E_POINTER;
    }
  };
  using FactoryClass = TEmblemReportOptionsFactory;
  static constexpr bool kOptionsClassWithoutRow = true;
  static const CLSID& GetObjectCLSID() { return CLSID_EmblemReportOptions; }
  KV_BEGIN_CATEGORY_MAP(TEmblemReportOptions)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelClass)
  KV_END_CATEGORY_MAP()

  HRESULT FinalConstruct() { return TMapPropertyObjectImp::FinalConstruct(); }
  void FinalRelease() { TMapPropertyObjectImp::FinalRelease(); }
  IPropertyObjectFactory* GetMapFactory() final { return GetFactory<TEmblemReportOptions>(); }
};

class TEmblemReportEngineSession : public TItemSession<TEmblemReportOptions> {
 public:
  TEmblemReportEngineSession();

 protected:
  HRESULT PrepareSession() override;
  YString Fragment() const override;
};

class TEmblemReportEngine
    : public TItemReportEngine<TEmblemReportEngine, TEmblemReportOptions, TEmblemReportEngineSession> {
 public:
  TEmblemReportEngine();
  static HRESULT UpdateRegistry(BOOL do_register);
};
