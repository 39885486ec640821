// The exchange-XML file type: the property object the host makes per
// exchange file. Its class id is the format id under which both
// exchange-XML filters register, and the category under which the host
// finds them for files of this type. The file's values (path, name, source
// id 55, owned objects) are those of the host's file class, which it
// inherits and aggregates; it adds the host link of a file object and the
// selection source over what it owns.
#pragma once

#include "framework/module/registry_update.h"
#include "framework/propobj/property_object_wrapper.h"
#include "platform/framework/commands/korvel_categories.h"
#include "platform/framework/commands/project_interfaces.h"
#include "platform/framework/commands/selection_source.h"

inline constexpr CLSID CLSID_ExchangeXMLFile = MakeGuid("7c41d2e0-93a5-4b1f-8e62-1d0b5a3c7110");

// The host has no file class to derive from: the type cannot be made.
inline constexpr HRESULT KV_E_NO_FILE_BASE_CLASS = MakeHResult(0x80040021u);

// String-table entry of the type's caption, "Exchange XML"; the filters name
// their format with it too.
inline constexpr uint32_t kStrExchangeXmlCaption = 151;

class TExchangeXMLFile : public TComObjectRoot,
                         public TMapPropertyObject,
                         public IKorvelToolsFile,
                         public TKorvelToolsFileSelectionSource,
                         public CPropertyObjectCoClass<TExchangeXMLFile> {
 public:
  class TExchangeXMLFileFactory : public TMapPropertyObjectFactory_Obj<TExchangeXMLFile> {
   public:
    HRESULT InitFactory();

   private:
    HRESULT InitProperties() { return S_OK; }  // every value is the file class's
    HRESULT InitDisplay();
  };
  using FactoryClass = TExchangeXMLFileFactory;

  KV_DECLARE_REGISTRY_RESOURCEID(104)
  KV_BEGIN_CATEGORY_MAP(TExchangeXMLFile)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelClass)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelObject)
  KV_END_CATEGORY_MAP()
  static const CLSID& GetObjectCLSID() { return CLSID_ExchangeXMLFile; }

  TExchangeXMLFile();
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    // IPropertyObject first: it is the object's identity for the framework.
    return kv::QueryInterfaceList<IPropertyObject, IKorvelToolsFile, IPropertyObjectSelectionSource>(this, iid, ppv);
  }
  // Binds the selection source to the file once the object is whole.
  HRESULT PostInit() override;

  // IKorvelToolsFile
  HRESULT GetRegObjInfo(IRegObjInformation** out) override;
  HRESULT SetMessageLog(ILogStream* log) override;
  HRESULT SetEnvironment(IUnknown* environment) override;
  HRESULT GetEnvironment(IUnknown** out) override;

  ILogStream* MessageLog() const { return log_.get(); }

 private:
  IUnknown* environment_ = nullptr;  // the host keeps it alive while it uses the file
  ComPtr<IRegObjInformation> module_info_;  // nothing in this module sets it
  TComLogStream log_;
};
