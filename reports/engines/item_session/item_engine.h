// The engine of a report item that is no table report (pictures, the
// logo): a report engine (the report core makes its sessions), the command
// the report configuration lists, the options object of its item, and a
// class of the report-filter category. `Self` is the engine class (its
// object-map row names it and it gives UpdateRegistry), `Options` its
// options class, `Session` its item session (a TItemSession<Options>).
#pragma once

#include "framework/module/com_object.h"
#include "framework/module/module_instance.h"
#include "framework/strings/module_string.h"
#include "platform/framework/commands/command.h"
#include "platform/framework/commands/korvel_categories.h"
#include "platform/reportcore/report_engine.h"
#include "reports/common/report_options.h"
#include "reports/engines/item_session/item_session.h"

template <class Self, class Options, class Session>
class TItemReportEngine : public CReportEngine,
                          public Options,
                          public TPropertyObjectCommand,
                          public IKorvelToolsClassCategory,
                          public CComCoClass<Self> {
 public:
  KV_BEGIN_CATEGORY_MAP(TItemReportEngine)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelClass)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelReportFilter)
  KV_END_CATEGORY_MAP()

  // The module's objects take no reference here: the wrapper does.
  HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_OF(IPropertyObjectCommand))
      *ppv = static_cast<IPropertyObjectCommand*>(this);
    else if (riid == IID_OF(IPictureSource))
      *ppv = static_cast<IPictureSource*>(this);
    else if (riid == IID_OF(IReportEngine))
      *ppv = static_cast<IReportEngine*>(this);
    else if (riid == IID_OF(IPropertyObject))
      *ppv = static_cast<IPropertyObject*>(static_cast<Options*>(this));
    else if (riid == IID_OF(IKorvelToolsClassCategory))
      *ppv = static_cast<IKorvelToolsClassCategory*>(this);
    return *ppv != nullptr ? S_OK : E_NOINTERFACE;
  }
  HRESULT EnumCategories(uint32_t index, CATID* out) override {
    return EnumImplementedCategory(GetCategoryMap(), index, out);
  }
  HRESULT IsOfCategory(REFGUID catid) override { return IsImplementedCategory(GetCategoryMap(), catid); }
  // No selection, or the host's folder objects (jobs).
  const GUID* const* GetApplicableClasses() override { return ReportEngineApplicableClasses(); }

 protected:
  // The command of the item, made with the numbers every report engine
  // module passes: its name and comment from the module's strings, 0x80,
  // shortcut 0, the command id 5201 that the engines share, 1, 0 and 6101.
  TItemReportEngine(uint32_t name_string, uint32_t comment_string) {
    TPropertyObjectCommand::Init(LoadModuleString(name_string), LoadModuleString(comment_string), 0x80, 0, 5201, 1,
                                 0, 6101, GetModuleInstance(), GUID_NULL);
  }
  HRESULT is_applicable(IPropertyObjectSet* selection, IUnknown* environment, int32_t sub_id,
                        uint32_t flags) override {
    return CReportEngine::is_applicable(selection, environment, sub_id, flags);
  }
  IEngineSession* CreateSessionObject() override {
    return TItemSession<Options>::template MakeSession<Session>();
  }
};
