// The exchange-XML export filter: the host lists it for files of the
// exchange-XML type ("*.xml") and asks it for a session per target file.
// The session writes the source project, as far as the object filter lets
// it, on its worker thread.
#pragma once

#include "exchangexml/export/exchange_xml_file.h"
#include "framework/module/com_object.h"
#include "framework/module/registry_update.h"
#include "framework/thread/worker_thread.h"
#include "platform/framework/commands/file_filters.h"
#include "platform/framework/commands/korvel_categories.h"

inline constexpr CLSID CLSID_ExchangeXMLExport = MakeGuid("7c41d2e0-93a5-4b1f-8e62-1d0b5a3c7111");

class TExchangeXMLExportFilterSession : public CComObjectRoot, public IExportFilterSessionImpl<CThread> {
 public:
  ~TExchangeXMLExportFilterSession() override { StopAndJoin(); }
  HRESULT InternalQueryInterface(REFIID iid, void** ppv);

 protected:
  // Writes the file; S_OK when written, S_FALSE when stopped on request
  // (nothing written), else the failure of the write.
  HRESULT Execute() override;
};

class TExchangeXMLExportFilter : public CComObjectRoot,
                                 public IExportFilterImpl,
                                 public IKorvelToolsClassCategory,
                                 public CComCoClass<TExchangeXMLExportFilter> {
 public:
  TExchangeXMLExportFilter();
  KV_DECLARE_REGISTRY_RESOURCEID(105)
  KV_BEGIN_CATEGORY_MAP(TExchangeXMLExportFilter)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelClass)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelCommand)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelExportFilter)
    KV_IMPLEMENTED_CATEGORY(GetExchangeFileCategory())
  KV_END_CATEGORY_MAP()

  // The file type's class id: the format the filter writes, and the
  // category under which the host finds the filter for that type.
  static const CATID& GetExchangeFileCategory() { return CLSID_ExchangeXMLFile; }

  HRESULT InternalQueryInterface(REFIID iid, void** ppv);

  // IKorvelToolsClassCategory, from the category map.
  HRESULT EnumCategories(uint32_t index, CATID* out) override;
  HRESULT IsOfCategory(REFGUID catid) override;

 protected:
  HRESULT CreateSessionObject(IUnknown** out) override;
};

// What the host makes of the exporter's answer: 0 written (S_OK), 1 stopped
// (S_FALSE), else the writer's system error code as a failure.
HRESULT ExportResultToSessionState(DWORD result);
