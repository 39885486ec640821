// The exchange-XML import filter: the host lists it for files of the
// exchange-XML file type ("*.xml") and asks it for a session per file.
#pragma once

#include "framework/module/com_object.h"
#include "framework/module/registry_update.h"
#include "platform/framework/commands/file_filters.h"
#include "platform/framework/commands/korvel_categories.h"

inline constexpr CLSID CLSID_ExchangeXMLImport = MakeGuid("7c41d2e0-93a5-4b1f-8e62-1d0b5a3c7112");

// A session's result (its state once it ended) for a change file refused
// whole: a new element of it names an id its source has bound to another
// object already. Importing it again refuses it again.
inline constexpr HRESULT kExchangeXMLChangeConflict = MakeHResult(0x80040A10u);
// A session's result for a file whose bytes are no well-formed XML (a
// broken tag, a code page it does not declare): every try reads the same
// bytes. The session's status text says why, as its log line does; it does
// so for a file without an RData root (kExchangeXMLNoRoot) and one that
// cannot be read too.
inline constexpr HRESULT kExchangeXMLNotWellFormed = MakeHResult(0x80040A11u);

// True for a session's result that every try of the same bytes gives again:
// a change file refused whole, no well-formed XML, no RData root.
bool IsRefusedAtEveryTry(HRESULT state);

class TExchangeXMLImportFilter : public CComObjectRoot,
                                 public IImportFilterImpl,
                                 public CComCoClass<TExchangeXMLImportFilter> {
 public:
  TExchangeXMLImportFilter();
  KV_DECLARE_REGISTRY_RESOURCEID(106)
  KV_BEGIN_CATEGORY_MAP(TExchangeXMLImportFilter)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelClass)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelCommand)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelImportFilter)
    KV_IMPLEMENTED_CATEGORY(GetFileTypeCategory())
  KV_END_CATEGORY_MAP()

  // The module's wrappers add the reference.
  HRESULT InternalQueryInterface(REFIID iid, void** ppv);
  // The class id of the exchange-XML file type: the format the filter
  // registers, and the category under which the host finds it.
  static const CATID& GetFileTypeCategory();

 protected:
  HRESULT CreateSessionObject(IUnknown** out) override;
};
