// Property-object classes for the object-storage tests: a sample class with
// a value of every type code, references, an owner, a holding link (with
// its member view), a cross-reference and a held set; a member class that keeps its own collection (as users and
// groups do), with a cross-reference set among its members.
#pragma once

#include <map>
#include <vector>

#include "platform/framework/tests/test_classes.h"

inline constexpr CLSID CLSID_StoreSample = MakeGuid("b0000000-0000-0000-0000-000000000001");
inline constexpr CLSID CLSID_StoreMember = MakeGuid("b0000000-0000-0000-0000-000000000002");
inline constexpr CLSID CLSID_StoreVanished = MakeGuid("b0000000-0000-0000-0000-0000000000ff");

// Sample properties.
enum : int32_t {
  kSampleName = 1,     // text
  kSampleCount = 2,    // unsigned 32
  kSampleOffset = 3,   // signed 32
  kSampleHeight = 4,   // double
  kSampleId = 5,       // GUID, a plain record
  kSampleReadings = 6, // floats, any number of them
  kSampleFlag = 7,     // unsigned 8
  kSampleLength = 9,   // computed: the name's length, read-only
  kSampleRef = 10,     // a plain reference
  kSampleMember = 11,  // a reference to a member of the member class's collection
  kSampleHolder = 12,  // a holding link: the object hangs on its target as on an owner
  kSampleLinks = 20,   // cross-reference set
  kSampleItems = 21,   // a held set
  kSampleHung = 22,    // the objects whose holding link is this one (a member view)
};
// Member properties: 1 name (the key), 20 peers (cross-reference set).
inline constexpr int32_t kMemberPeers = 20;

class StoreObject : public TComObjectRoot, public TMapPropertyObject {
 public:
  explicit StoreObject(IPropertyObjectFactory* factory);
  virtual ~StoreObject() = default;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IPropertyObject>(this, iid, ppv);
  }
  HRESULT FinalConstruct();
  void FinalRelease() { TMapPropertyObjectImp::FinalRelease(); }
  IPropertyObjectFactory* GetMapFactory() override { return factory_; }
  HRESULT get_ValueDims(int32_t id, uint32_t* count) override;

  std::map<int32_t, std::vector<TStoredBinValue>> values;
  std::map<int32_t, ComPtr<IPropertyObject>> refs;
  std::map<int32_t, IPropertyObject*> holders;  // the owner (50) and other holding links
  std::map<int32_t, ComPtr<IPropertyObjectSet>> sets;

 private:
  IPropertyObjectFactory* factory_;
};

IPropertyObjectFactory* SampleFactory();
IPropertyObjectFactory* MemberFactory();  // answers IPropertyObjectSetHolder

TComPropertyObject NewSample(const char* name);
// A new member, entered in the member collection.
TComPropertyObject NewMember(const char* name);
IPropertyObjectSet* MemberCollection();

// Typed reads and writes for the tests.
TStoredBinValue ValueOf(IPropertyObject* o, int32_t id, int32_t index = 0);
void SetValue(IPropertyObject* o, int32_t id, const TStoredBinValue& v, int32_t index = 0);
TStoredBinValue F64(double v);
TStoredBinValue F32(float v);
TStoredBinValue I32(int32_t v);
TStoredBinValue U8(uint8_t v);
TStoredBinValue GuidValue(const GUID& g);
TStoredBinValue Text(const char* text);
IPropertyObject* RefOf(IPropertyObject* o, int32_t id);  // not add-referenced; the object keeps it
std::vector<IPropertyObject*> MembersOfSet(IPropertyObject* o, int32_t id);
