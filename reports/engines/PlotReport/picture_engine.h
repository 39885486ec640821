// The picture report engines: each one is a report engine (the report core
// makes its item sessions), a command the report configuration lists, the
// options object of its item, and a class of the report-filter category.
// The module has no registry script: the engines register from code.
#pragma once

#include "framework/module/com_object.h"
#include "platform/framework/commands/command.h"
#include "platform/reportcore/report_engine.h"
#include "reports/engines/PlotReport/picture_session.h"

template <const PictureItem& kItem>
class TPictureReportEngine : public CReportEngine,
                             public TPictureReportOptions<kItem>,
                             public TPropertyObjectCommand,
                             public IKorvelToolsClassCategory,
                             public CComCoClass<TPictureReportEngine<kItem>> {
 public:
  TPictureReportEngine();

  static HRESULT UpdateRegistry(BOOL do_register);
  KV_BEGIN_CATEGORY_MAP(TPictureReportEngine)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelClass)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelReportFilter)
  KV_END_CATEGORY_MAP()

  HRESULT InternalQueryInterface(REFIID riid, void** ppv);
  HRESULT EnumCategories(uint32_t index, CATID* out) override {
    return EnumImplementedCategory(GetCategoryMap(), index, out);
  }
  HRESULT IsOfCategory(REFGUID catid) override { return IsImplementedCategory(GetCategoryMap(), catid); }
  const GUID* const* GetApplicableClasses() override;

 protected:
  HRESULT is_applicable(IPropertyObjectSet* selection, IUnknown* environment, int32_t sub_id,
                        uint32_t flags) override {
    return CReportEngine::is_applicable(selection, environment, sub_id, flags);
  }
  IEngineSession* CreateSessionObject() override {
    return TItemSession<TPictureReportOptions<kItem>>::template MakeSession<TPictureReportSession<kItem>>();
  }
};

using TMapViewReportEngine = TPictureReportEngine<kMapViewItem>;
using TCADViewReportEngine = TPictureReportEngine<kCadViewItem>;
using TOccupationViewReportEngine = TPictureReportEngine<kOccupationViewItem>;
