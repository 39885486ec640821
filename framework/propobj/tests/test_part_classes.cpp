/*
 * Supplies the parts and shared state that the template tests work on. InitFactory binds numbered
 * properties to CTestPart's member functions, and property reads and writes then go through those
 * getters and setters. PartSwitches lets a test force results and count calls, while NewPart and
 * TestCatalogue hand out ready objects. Switches, catalogue and serial numbers are static, so they
 * carry over between tests in one process.
 */
#include "framework/propobj/tests/test_part_classes.h"

#include "framework/values/typed_value.h"

TestPartSwitches& PartSwitches() {
  static TestPartSwitches switches;
  return switches;
}

HRESULT CTestPart::CTestPartFactory::InitFactory() {
  // Counted before the switch is looked at, so a refused initialisation shows up too.
  ++PartSwitches().init_calls;
  if (PartSwitches().init_result != S_OK) return PartSwitches().init_result;
  HRESULT hr = Init(nullptr, 0, "TestPart");
  if (FAILED(hr)) return hr;
  using P = CTestPart;
  InsertProperty(new TPropertyProxyImp<P, YString>(1, "Name", 0, &P::GetName, &P::SetName, nullptr));
  InsertProperty(
      new TPropertyProxyImp<P, unsigned long>(2, "Count", 0, &P::GetCount, &P::SetCount, &P::ValidateCount));
  InsertProperty(new TROPropertyProxyImp<P, unsigned long>(3, "Serial", 0, &P::GetSerial));
  InsertProperty(new TROPropertyProxyImp<P, unsigned char>(4, "OwnedAtStart", 0, &P::GetOwnedAtStart));
  InsertProperty(new TObjectPropertyProxyImp<P>(5, "Ref", 0, &P::GetRef, &P::SetRef, CLSID_TestPart));
  // The three empty-value members are fields of the proxy, not constructor arguments, so the
  // pointer is kept in order to set them.
  auto* level = new TPropertyProxyImp<P, double>(6, "Level", 0, &P::GetLevel, &P::SetLevel, nullptr);
  level->empty_is_valid = &P::LevelEmptyIsValid;
  level->is_empty = &P::LevelIsEmpty;
  level->make_empty = &P::MakeLevelEmpty;
  InsertProperty(level);
  InsertProperty(new TObjectWithValuePropertyProxyImp<P, YString>(7, "Holder", 0, &P::GetHolder, &P::SetHolder,
                                                                  CLSID_TestPart, &P::GetCatalogue));
  const uint32_t maker_flags = kPropFlagCreateByKey | kPropFlagEmptyValid;
  // Shares Holder's getter and setter, so writing either property changes the same holder_; apart
  // from number and name, the flags are the difference.
  InsertProperty(new TObjectWithValuePropertyProxyImp<P, YString>(10, "Maker", maker_flags, &P::GetHolder,
                                                                  &P::SetHolder, CLSID_TestPart, &P::GetCatalogue));
  InsertProperty(new TPropertyProxyImp<P, unsigned short>(8, "Flag", 0, &P::GetFlag, &P::SetFlag, nullptr));
  InsertProperty(new TPropertyProxyImp<P, float>(9, "Ratio", 0, &P::GetRatio, &P::SetRatio, nullptr));
  InsertProperty(new TOwnerPropertyProxyImp<P>(20, "Parts", 0, &P::GetParts, CLSID_TestPart));
  InsertProperty(new TMemberPropertyProxyImp<P>(50, "Folder", 0, &P::GetFolder, &P::SetFolder, CLSID_TestPart));
  InsertProperty(new TObjectPropertyProxyImp<P>(55, "Link", 0, &P::GetLink, &P::SetLink, CLSID_TestPart));
  return S_OK;
}

HRESULT CTestPart::HandleEnvironOpen(POExecutionContext*) {
  ++PartSwitches().environ_open;
  return S_OK;
}
HRESULT CTestPart::HandleAnyContextClose(POExecutionContext*) {
  ++PartSwitches().any_context_close;
  return S_OK;
}
HRESULT CTestPart::HandleContextClose(POExecutionContext*) {
  ++PartSwitches().context_close;
  return S_OK;
}

CTestPart::CTestPart() {
  static uint32_t next_serial = 0;
  serial_ = ++next_serial;
  KVCoCreatePropertyObjectSet(nullptr, &parts_);
}
CTestPart::~CTestPart() { ++PartSwitches().destroyed; }

HRESULT CTestPart::FinalConstruct() {
  // Taken before the base class runs, so it tells whether folder_ was already set when
  // FinalConstruct was entered.
  owned_at_start_ = folder_ != nullptr ? 1 : 0;
  HRESULT hr = TMapPropertyObjectImp::FinalConstruct();
  return hr != S_OK ? hr : PartSwitches().final_construct_result;
}

HRESULT CTestPart::SetName(const YString& v) {
  // The old name must be copied before it is overwritten, since OnSetValue takes both.
  TBinValue<YString> old(name_);
  name_ = v;
  return OnSetValue(1, old, TBinValue<YString>(v), 0);
}
HRESULT CTestPart::SetCount(const uint32_t& v) {
  ++set_count_calls;
  // No limit applies here. ValidateCount is a separate question, so a raw write of 5000 is stored
  // although 1000 is the highest valid count.
  count_ = v;
  return S_OK;
}
HRESULT CTestPart::SetRef(IPropertyObject* o) {
  ++set_ref_calls;
  ref_ = o;
  return S_OK;
}
HRESULT CTestPart::SetLevel(const double& v) {
  level_ = v;
  level_empty_ = false;
  return S_OK;
}
bool CTestPart::MakeLevelEmpty() {
  if (!level_can_empty_) return false;
  // level_ itself stays as it was: after 2.5 is emptied, GetLevel still returns 2.5.
  level_empty_ = true;
  return true;
}
HRESULT CTestPart::SetHolder(IPropertyObject* o) {
  holder_ = o;
  return S_OK;
}
// The caller gets its own reference and must release it. Without the AddRef, that release would
// use up the reference the static catalogue lives on.
HRESULT CTestPart::GetCatalogue(IPropertyObjectSet** out) const {
  *out = TestCatalogue();
  (*out)->AddRef();
  return S_OK;
}
HRESULT CTestPart::SetFlag(const uint16_t& v) {
  flag_ = v;
  return S_OK;
}
HRESULT CTestPart::SetRatio(const float& v) {
  ratio_ = v;
  return S_OK;
}
HRESULT CTestPart::SetFolder(IPropertyObject* o) {
  if (PartSwitches().folder_setter_result != S_OK) return PartSwitches().folder_setter_result;
  // folder_ is a plain pointer and takes no reference, so a part does not keep its owner alive.
  folder_ = o;
  return S_OK;
}
HRESULT CTestPart::SetLink(IPropertyObject* o) {
  link_ = o;
  return S_OK;
}

HRESULT CTestPartOptions::CTestPartOptionsFactory::InitFactory() { return Init(nullptr, 0, "TestPartOptions"); }

TComPropertyObject NewPart(const char* name, IUnknown* owner) {
  ComPtr<IPropertyObject> part;
  KVCreatePropertyObject(GetFactory<CTestPart>(), owner, &part);
  // The name must not be null; an empty one is not written at all. If creation failed, the write
  // is skipped and the wrapper gets a null pointer.
  if (part && *name) part->set_Value(1, TBinValue<YString>(name), 0, 0, nullptr);
  return TComPropertyObject(part.Get());
}

IPropertyObjectSet* TestCatalogue() {
  // Lives for the process, like the class collections it stands for.
  static IPropertyObjectSet* catalogue = [] {
    IPropertyObjectSet* s = nullptr;
    KVCoCreateMapPropertyObjectSet(nullptr, 1, kPropKey, 1, &s);
    return s;
  }();
  return catalogue;
}
