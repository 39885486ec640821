#include "reports/command/tests/test_report_engines.h"

#include "framework/propobj/factory_templates.h"
#include "framework/values/typed_value.h"
#include "platform/framework/commands/korvel_categories.h"

namespace {

// "Level": a value that can be empty, and then has no value at all, as the
// framework tells an empty property.
class LevelProxy : public TPropertyProxy {
 public:
  LevelProxy() : TPropertyProxy(4, "Level", {kBinFloat, 8, 1}, 0, 0) {}
  HRESULT GetValue(TMapPropertyObjectImp* object, yq_com::bin_value* out, int32_t) override {
    const CTestTableEngine* self = Self(object);
    if (self->LevelIsEmpty()) return S_OK;
    const double v = self->GetLevel();
    return out->Assign({kBinFloat, 8, 1}, &v, 0);
  }
  HRESULT SetValue(TMapPropertyObjectImp* object, const yq_com::bin_value& value, int32_t) override {
    TBinValue<double> v(value);
    return v.IsValid() ? Self(object)->SetLevel(v.Get()) : KV_E_WRONG_VALUE_TYPE;
  }
  HRESULT IsValidValue(TMapPropertyObjectImp*, const yq_com::bin_value& value, int32_t) override {
    return TBinValue<double>(value).IsValid() ? S_OK : KV_E_WRONG_VALUE_TYPE;
  }
  HRESULT SetEmpty(TMapPropertyObjectImp* object, int32_t) override {
    Self(object)->MakeLevelEmpty();
    return S_OK;
  }

 private:
  static CTestTableEngine* Self(TMapPropertyObjectImp* object) { return static_cast<CTestTableEngine*>(object); }
};

}  // namespace

const CategoryMapEntry* CTestTableEngine::GetCategoryMap() {
  static const CategoryMapEntry map[] = {{kCategoryImplemented, &CATID_KorvelClass},
                                         {kCategoryImplemented, &CATID_KorvelReportFilter},
                                         {kCategoryEnd, nullptr}};
  return map;
}

HRESULT CTestTableEngine::Factory::InitFactory() {
  HRESULT hr = Init(nullptr, 0, "TestTableEngine");
  if (FAILED(hr)) return hr;
  using P = CTestTableEngine;
  InsertProperty(new TPropertyProxyImp<P, YString>(1, "Name", 0, &P::GetName, &P::SetName, nullptr));
  InsertProperty(new TROPropertyProxyImp<P, bool>(2, "Main", 0, &P::GetMain));
  InsertProperty(new TPropertyProxyImp<P, unsigned long>(3, "Rows", 0, &P::GetRows, &P::SetRows, &P::ValidateRows));
  InsertProperty(new LevelProxy());
  return S_OK;
}

CTestTableEngine::CTestTableEngine() {
  TPropertyObjectCommand::Init("Test Table", "A table\nA table", 0x80, 0, 5201, 1, 0, 6101, nullptr, GUID_NULL);
}

HRESULT CTestTableEngine::InternalQueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (iid == IID_OF(IPropertyObjectCommand)) {
    *ppv = static_cast<IPropertyObjectCommand*>(this);
    static_cast<IPropertyObject*>(this)->AddRef();
    return S_OK;
  }
  return kv::QueryInterfaceList<IPropertyObject>(this, iid, ppv);
}

void RegisterTestEngines() { GetFactory<CTestTableEngine>(); }

ComPtr<IPropertyObjectCommand> NewTestEngine(const char* name, uint32_t rows) {
  ComPtr<IPropertyObject> object;
  KVCreatePropertyObject(GetFactory<CTestTableEngine>(), nullptr, &object);
  ComPtr<IPropertyObjectCommand> engine;
  if (object) object->QueryInterface(IID_OF(IPropertyObjectCommand), engine.AsVoidOut());
  auto* self = static_cast<CTestTableEngine*>(static_cast<TMapPropertyObject*>(object.Get()));
  if (self) {
    self->SetName(name);
    self->SetRows(rows);
  }
  return engine;
}
