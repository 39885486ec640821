// The base of every property-object class factory: the class's type name,
// its base factories, its property proxies and property-sheet entries, the
// class categories, and the environment-agent face through which the class
// hears of environments and contexts. Module templates add the COM root,
// the class id, the category map and the instance creator.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "platform/framework/environment.h"
#include "platform/framework/property_proxy.h"

class TMapPropertyObjectFactory : public IPropertyObjectFactory,
                                  public IKorvelToolsClassCategory,
                                  public IEnvironmentAgent {
 public:
  TMapPropertyObjectFactory() = default;
  virtual ~TMapPropertyObjectFactory();

  // Takes the base factories (their properties are inherited) and the type
  // name, and makes the factory known process-wide under its class id.
  HRESULT Init(IPropertyObjectFactory* const* bases, uint32_t count, const YString& type_name);
  // Takes ownership of the proxy; a later proxy of the same id replaces it.
  HRESULT InsertProperty(TPropertyProxy* proxy);
  HRESULT InsertProperty(TIfacePropertyProxy* entry);
  void SetMainKey(int32_t id) { main_key_ = id; }
  // What users see as the name of the class (a string of the module that
  // serves it); empty when the class registered none.
  void SetCaption(YString caption) { caption_ = std::move(caption); }
  const YString& GetCaption() const { return caption_; }
  // The function CreateImageList runs (with its argument) to make the
  // class's image list; without one CreateImageList answers E_NOTIMPL.
  using ImageListFunction = HRESULT (*)(void** out);
  void SetImageListFunction(ImageListFunction function) { image_list_ = function; }

  // The proxy of a property: the class's own, else (unless own_only) the
  // nearest base's.
  TPropertyProxy* FindProxy(int32_t id, bool own_only);
  const TIfacePropertyProxy* FindSheetEntry(int32_t id) const;
  // The class's own sheet entries, in insertion order.
  std::vector<const TIfacePropertyProxy*> SheetEntries() const;
  std::vector<int32_t> PropertyIds();  // own first, then inherited, in registration order
  const std::vector<ComPtr<IPropertyObjectFactory>>& Bases() const { return bases_; }

  // IPropertyObjectFactory
  HRESULT CreateInstance(IUnknown* owner, REFIID iid, void** out) override;
  HRESULT LockServer(BOOL) override { return S_OK; }
  HRESULT EnumerateProp(uint32_t index, int32_t* id) override;
  HRESULT get_PropName(int32_t id, YString* name) override;
  HRESULT get_PropType(int32_t id, _bin_value_descr* descr) override;
  HRESULT get_PropFlags(int32_t id, uint32_t* flags) override;
  HRESULT get_MainKey(int32_t* id) override;
  HRESULT get_PropClass(int32_t id, IUnknown** property_class) override;
  HRESULT get_SetFactory(int32_t id, IPropertyObjectFactory** out) override;
  HRESULT get_CLSID(GUID* clsid) override;
  HRESULT is_CLSID(REFCLSID clsid) override;
  HRESULT EnumerateBases(uint32_t index, IPropertyObjectFactory** out) override;
  HRESULT FindProp(const YString& name, int32_t* id) override;
  HRESULT FindPropByCLSID(REFCLSID clsid, int32_t* id) override;
  HRESULT CreateImageList(void** out) override;
  HRESULT get_Version(uint32_t* version) override;
  HRESULT get_PropElemParams(int32_t, void*) override { return E_NOTIMPL; }
  HRESULT get_CorrespondingId(int32_t id, int32_t* corresponding) override;
  HRESULT has_Prop(int32_t id) override;
  HRESULT Cleanup() override { return S_OK; }
  HRESULT CreateObject(IPropertyObject** out, IUnknown* owner) override;
  const CLSID& GetClassId() const override { return GUID_NULL; }
  int32_t GetConstantHook() override { return 1400; }
  YString get_name() override { return type_name_; }
  int32_t get_main_key() override { return main_key_; }
  IUnknown* get_class(int32_t id) override;
  IPropertyObjectFactory* get_set_factory(int32_t id) override;
  bool is_GUID(REFGUID id) override;
  HRESULT get_elem_params(int32_t, void*) override { return E_NOTIMPL; }
  IPropertyObjectFactory* find(REFCLSID clsid) override;
  int32_t find(const YString& name) override;
  int32_t PointerHook(void*) override { return 0; }
  IUnknown* GetControllingUnknown() override { return static_cast<IPropertyObjectFactory*>(this); }
  TMapPropertyObjectFactory* GetMapFactoryImpl() override { return this; }

  // IKorvelToolsClassCategory, over GetCategoryMap.
  HRESULT EnumCategories(uint32_t index, CATID* out) override;
  HRESULT IsOfCategory(REFGUID catid) override;
  virtual std::span<const CATID> GetCategoryMap() const { return {}; }

  // IEnvironmentAgent: mode 2 reaches OnEnvironOpen; otherwise
  // OnAnyContextClose, then OnContextCloseOnly unless mode 1.
  HRESULT OnContextCloseAction(POExecutionContext* ctx, int32_t pass) override;
  HRESULT OnContextClose(POExecutionContext*) override { return E_NOTIMPL; }
  // The class's handlers (the module template routes them to the class's).
  virtual HRESULT OnEnvironOpen(POExecutionContext* ctx);
  virtual HRESULT OnAnyContextClose(POExecutionContext* ctx);
  virtual HRESULT OnContextCloseOnly(POExecutionContext* ctx);

  // What the factory answers for QueryInterface besides IUnknown.
  HRESULT QueryFactoryInterface(REFIID iid, void** ppv);

 private:
  // Every property operation of every object looks its proxy up: for the
  // small ids classes use, a table indexed by id answers at once, the
  // class's own proxies and those it inherits. Made on first lookup, after
  // registration; a property inserted later makes a new one (tables made
  // before are kept for lookups still reading them).
  static constexpr int32_t kTableIds = 1024;
  struct ProxyTable {
    std::vector<TPropertyProxy*> own;
    std::vector<TPropertyProxy*> any;
  };
  const ProxyTable& Proxies();
  TPropertyProxy* SearchProxy(int32_t id, bool own_only);

  std::atomic<const ProxyTable*> table_{nullptr};
  std::vector<std::unique_ptr<ProxyTable>> tables_;
  std::mutex table_mutex_;
  std::vector<ComPtr<IPropertyObjectFactory>> bases_;
  YString type_name_;
  int32_t main_key_ = kPropKey;
  YString caption_;
  ImageListFunction image_list_ = nullptr;
  std::vector<std::unique_ptr<TPropertyProxy>> proxies_;
  std::vector<std::unique_ptr<TIfacePropertyProxy>> sheet_;
  bool registered_ = false;
  CLSID registered_id_{};
};

// The caption a framework factory registered for its class; empty for
// another factory or a class without one.
YString KVGetClassCaption(IPropertyObjectFactory* factory);
// The factory made known under a class id (not add-referenced), or null.
IPropertyObjectFactory* KVFindPropertyObjectFactory(REFCLSID clsid);
// The host calls this once when it shuts down: every known factory's
// Cleanup runs (a class may save its store there). Answers the first
// failure, after all have run.
HRESULT KVCleanupPropertyObjectFactories();
// Where the host answers class ids that no framework factory has.
using KVClassObjectResolver = HRESULT (*)(REFCLSID clsid, IPropertyObjectFactory** out);
void KVSetClassObjectResolver(KVClassObjectResolver resolver);
// The factory of a class id, add-referenced: a framework factory, else the
// host's answer.
HRESULT KVGetPropertyObjectFactory(REFCLSID clsid, IPropertyObjectFactory** out);
// CreateInstance followed by PostInit.
HRESULT KVCreatePropertyObject(IPropertyObjectFactory* factory, IUnknown* owner, IPropertyObject** out);
