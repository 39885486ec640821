// Small property-object classes for the framework's tests, built the way
// module classes are: members, proxies bound to them, a factory per class.
#pragma once

#include <functional>

#include "platform/framework/yqcom.h"

inline constexpr CLSID CLSID_TestItem = MakeGuid("a0000000-0000-0000-0000-000000000001");
inline constexpr CLSID CLSID_TestSpecial = MakeGuid("a0000000-0000-0000-0000-000000000002");
inline constexpr CLSID CLSID_TestWrapper = MakeGuid("a0000000-0000-0000-0000-000000000003");
inline constexpr CLSID CLSID_TestUnused = MakeGuid("a0000000-0000-0000-0000-000000000009");

// A factory over a creation function; classes register their proxies in
// their Init.
class TestFactory : public TComObjectRoot, public TMapPropertyObjectFactory {
 public:
  using Creator = std::function<HRESULT(IPropertyObject**, IUnknown*)>;
  TestFactory(const CLSID& clsid, Creator creator) : clsid_(clsid), creator_(std::move(creator)) {}
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) { return QueryFactoryInterface(iid, ppv); }
  const CLSID& GetClassId() const override { return clsid_; }
  HRESULT CreateObject(IPropertyObject** out, IUnknown* owner) override { return creator_(out, owner); }

 private:
  CLSID clsid_;
  Creator creator_;
};

// Properties: 1 "Name" text, 2 "Count" unsigned, 3 "Ref" counted
// reference, 50 "Folder" owner, 20 "Links" cross-reference set.
class TestItem : public TComObjectRoot, public TMapPropertyObject {
 public:
  TestItem();
  virtual ~TestItem();
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IPropertyObject>(this, iid, ppv);
  }
  HRESULT FinalConstruct() { return TMapPropertyObjectImp::FinalConstruct(); }
  void FinalRelease() { TMapPropertyObjectImp::FinalRelease(); }
  IPropertyObjectFactory* GetMapFactory() override;
  static IPropertyObjectFactory* Factory();
  static void RegisterProperties(TMapPropertyObjectFactory* f);

  YString GetName() const { return name_; }
  HRESULT SetName(const YString& v);
  uint32_t GetCount() const { return count_; }
  HRESULT SetCount(const uint32_t& v);
  IPropertyObject* GetRef() const { return ref_.Get(); }
  HRESULT SetRef(IPropertyObject* o) {
    ref_ = o;
    return S_OK;
  }
  IPropertyObject* GetFolder() const { return folder_; }
  HRESULT SetFolder(IPropertyObject* o) {
    folder_ = o;
    return S_OK;
  }
  IPropertyObjectSet* GetLinks() const { return links_.Get(); }

  int set_name_calls = 0;

 private:
  YString name_;
  uint32_t count_ = 0;
  ComPtr<IPropertyObject> ref_;
  IPropertyObject* folder_ = nullptr;
  ComPtr<IPropertyObjectSet> links_;
};

// A subclass: inherits the item's properties, adds 7 "Extra".
class TestSpecial : public TestItem {
 public:
  IPropertyObjectFactory* GetMapFactory() override;
  static IPropertyObjectFactory* Factory();
  uint32_t GetExtra() const { return extra_; }
  HRESULT SetExtra(const uint32_t& v);

 private:
  uint32_t extra_ = 0;
};

// Aggregates an item: its own 16 "Comment", everything else forwarded.
class TestWrapper : public TComObjectRoot, public TMapPropertyObject {
 public:
  TestWrapper() { Init(CLSID_TestItem, 1); }
  virtual ~TestWrapper() = default;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IPropertyObject>(this, iid, ppv);
  }
  HRESULT FinalConstruct() { return TMapPropertyObjectImp::FinalConstruct(); }
  void FinalRelease() { TMapPropertyObjectImp::FinalRelease(); }
  IPropertyObjectFactory* GetMapFactory() override;
  static IPropertyObjectFactory* Factory();
  YString GetComment() const { return comment_; }
  HRESULT SetComment(const YString& v);

 private:
  YString comment_;
};

// Helpers for tests.
TComPropertyObject NewItem(const char* name = "", IUnknown* owner = nullptr);
TComPropertyObject NewSpecial(const char* name = "");
YString NameOf(IPropertyObject* object);
uint32_t CountOf(IPropertyObject* object);
std::vector<YString> Names(IPropertyObjectSet* set, bool reverse = false);
TStoredBinValue U32(uint32_t v);
