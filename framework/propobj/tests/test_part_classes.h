// Small property-object classes built with the module templates, for the
// template tests: a part with value, reference, owner and set properties,
// and an options class without an object-map row.
#pragma once

#include "framework/module/object_map.h"
#include "framework/propobj/object_proxies.h"
#include "framework/propobj/property_object_wrapper.h"
#include "framework/propobj/value_proxies.h"
#include "platform/framework/yqcom.h"

inline constexpr CLSID CLSID_TestPart = MakeGuid("b1000000-0000-4000-8000-000000000001");
inline constexpr CLSID CLSID_TestPartOptions = MakeGuid("b1000000-0000-4000-8000-000000000002");
inline constexpr CLSID CLSID_TestCatalogue = MakeGuid("b1000000-0000-4000-8000-000000000003");
inline constexpr CATID CATID_TestPartClass = MakeGuid("b1000000-0000-4000-8000-0000000000c1");
inline constexpr CATID CATID_TestPartObject = MakeGuid("b1000000-0000-4000-8000-0000000000c2");
inline constexpr HRESULT kTestInitFailure = MakeHResult(0x80040777u);
inline constexpr HRESULT kTestCountTooLarge = MakeHResult(0x80040778u);

struct TestPartSwitches {
  HRESULT init_result = S_OK;      // what the factory's initialisation answers
  int init_calls = 0;
  HRESULT final_construct_result = S_OK;
  int destroyed = 0;
  int environ_open = 0, any_context_close = 0, context_close = 0;
  HRESULT folder_setter_result = S_OK;
};
TestPartSwitches& PartSwitches();

// Properties: 1 "Name" text, 2 "Count" unsigned long (valid up to 1000),
// 3 "Serial" read-only unsigned long, 4 "OwnedAtStart" read-only byte,
// 5 "Ref" reference to a part, 6 "Level" double that can be empty,
// 7 "Holder" reference written by the holder's name (members: the
// catalogue; 10 "Maker" the same, making unknown names), 8 "Flag" unsigned short, 9 "Ratio" float, 20 "Parts" a set of
// parts, 50 "Folder" the owner, 55 "Link" a reference.
class CTestPart : public TComObjectRoot, public TMapPropertyObject, public CPropertyObjectCoClass<CTestPart> {
 public:
  class CTestPartFactory : public TMapPropertyObjectFactory_Obj<CTestPart> {
   public:
    HRESULT InitFactory();
  };
  using FactoryClass = CTestPartFactory;

  static const CLSID& GetObjectCLSID() { return CLSID_TestPart; }
  KV_BEGIN_CATEGORY_MAP(CTestPart)
    KV_IMPLEMENTED_CATEGORY(CATID_TestPartClass)
    KV_IMPLEMENTED_CATEGORY(CATID_TestPartObject)
  KV_END_CATEGORY_MAP()
  static HRESULT HandleEnvironOpen(POExecutionContext*);
  static HRESULT HandleAnyContextClose(POExecutionContext*);
  static HRESULT HandleContextClose(POExecutionContext*);

  CTestPart();
  ~CTestPart() override;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IPropertyObject>(this, iid, ppv);
  }
  HRESULT FinalConstruct();
  void FinalRelease() {}

  YString GetName() const { return name_; }
  HRESULT SetName(const YString& v);
  uint32_t GetCount() const { return count_; }
  HRESULT SetCount(const uint32_t& v);
  HRESULT ValidateCount(const uint32_t& v) const { return v <= 1000 ? S_OK : kTestCountTooLarge; }
  uint32_t GetSerial() const { return serial_; }
  uint8_t GetOwnedAtStart() const { return owned_at_start_; }
  IPropertyObject* GetRef() const { return ref_.Get(); }
  HRESULT SetRef(IPropertyObject* o);
  double GetLevel() const { return level_; }
  HRESULT SetLevel(const double& v);
  bool LevelEmptyIsValid() { return level_empty_valid_; }
  bool LevelIsEmpty() { return level_empty_; }
  bool MakeLevelEmpty();
  IPropertyObject* GetHolder() const { return holder_.Get(); }
  HRESULT SetHolder(IPropertyObject* o);
  HRESULT GetCatalogue(IPropertyObjectSet** out) const;
  uint16_t GetFlag() const { return flag_; }
  HRESULT SetFlag(const uint16_t& v);
  float GetRatio() const { return ratio_; }
  HRESULT SetRatio(const float& v);
  IPropertyObjectSet* GetParts() const { return parts_.Get(); }
  IPropertyObject* GetFolder() const { return folder_; }
  HRESULT SetFolder(IPropertyObject* o);
  IPropertyObject* GetLink() const { return link_.Get(); }
  HRESULT SetLink(IPropertyObject* o);

  int set_count_calls = 0;
  int set_ref_calls = 0;
  bool level_empty_valid_ = true;
  bool level_can_empty_ = true;
  std::vector<std::pair<IPropertyObject*, IPropertyObject*>> object_notices;  // (old, new) of OnSetObject

  // Seen by the class through the property-object base.
  HRESULT OnSetObject(int32_t id, IPropertyObject* old_object, IPropertyObject* new_object) {
    object_notices.emplace_back(old_object, new_object);
    return TMapPropertyObjectImp::OnSetObject(id, old_object, new_object);
  }

 private:
  YString name_;
  uint32_t count_ = 0;
  uint32_t serial_ = 0;
  uint8_t owned_at_start_ = 0;
  ComPtr<IPropertyObject> ref_;
  double level_ = 0;
  bool level_empty_ = true;
  ComPtr<IPropertyObject> holder_;
  uint16_t flag_ = 0;
  float ratio_ = 0;
  ComPtr<IPropertyObjectSet> parts_;
  IPropertyObject* folder_ = nullptr;
  ComPtr<IPropertyObject> link_;
};

// An options class: its factory makes no objects and has no row.
class CTestPartOptions : public TComObjectRoot, public TMapPropertyObject {
 public:
  class CTestPartOptionsFactory : public TMapPropertyObjectFactory_Obj_A<CTestPartOptions> {
   public:
    HRESULT InitFactory();
  };
  using FactoryClass = CTestPartOptionsFactory;
  static constexpr bool kOptionsClassWithoutRow = true;
  static const CLSID& GetObjectCLSID() { return CLSID_TestPartOptions; }
  KV_BEGIN_CATEGORY_MAP(CTestPartOptions)
    KV_IMPLEMENTED_CATEGORY(CATID_TestPartClass)
  KV_END_CATEGORY_MAP()
};

// A new part (post-initialised) with a name, and optionally an owner.
TComPropertyObject NewPart(const char* name, IUnknown* owner = nullptr);
// The catalogue the "Holder" property looks names up in.
IPropertyObjectSet* TestCatalogue();
