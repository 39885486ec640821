/*
 * Plays several COM roles from one class: which interfaces an object admits to, and what its
 * properties hold, comes from public containers and switches that a test fills in before handing
 * the object to the coordinate helpers. Reads are answered from those containers and point reads
 * are logged. The converter here does no geodesy: it logs each request by object name and returns
 * the same numbers relabelled, so a test can compare the logged steps with the route it expects.
 */
#include "framework/coords/tests/coord_fakes.h"

namespace coords_test {

// The checks run before the interface list, because the class implements every listed interface
// and the list alone would hand them all out.
HRESULT FakeObject::InternalQueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (iid == IID_OF(IGeoCoordSystem) && !answers_system) return E_NOINTERFACE;
  if (iid == IID_OF(IGeoid) && !answers_geoid) return E_NOINTERFACE;
  // Handing out the interface only while `point` holds a value is what lets ReadCoordPoint
  // dereference it without a check.
  if (iid == IID_OF(IGeoCoordPoint) && !point) return E_NOINTERFACE;
  return kv::QueryInterfaceList<IPropertyObject, IGeoCoordSystem, IGeoid, IGeoCoordPoint>(this, iid, ppv);
}

HRESULT FakeObject::get_Value(int32_t id, yq_com::bin_value* value, int32_t) {
  // Bytes are searched first, so an id present in both maps is answered as a byte.
  if (auto b = bytes.find(id); b != bytes.end())
    return value->Assign(_bin_value_descr{kBinUnsigned, sizeof(uint8_t), 1}, &b->second, 0);
  auto it = floats.find(id);
  // S_FALSE is a success code, so a caller that tests only SUCCEEDED takes a missing property for
  // a read one; get_Value_raw answers E_INVALIDARG for the same case.
  if (it == floats.end()) return S_FALSE;
  return value->Assign(_bin_value_descr{kBinFloat, sizeof(float), 1}, &it->second, 0);
}

HRESULT FakeObject::get_Object(int32_t id, IPropertyObject** out, int32_t) {
  *out = nullptr;
  auto it = objects.find(id);
  // An entry holding a null pointer counts as absent. Otherwise the caller receives a reference of
  // its own and must release it.
  if (it == objects.end() || !it->second) return S_FALSE;
  *out = it->second.Get();
  (*out)->AddRef();
  return S_OK;
}

HRESULT FakeObject::is_GUID(REFGUID id) {
  for (const GUID& c : classes)
    if (c == id) return S_OK;
  return S_FALSE;
}

HRESULT FakeObject::get_Value_raw(int32_t id, void* data, int32_t) {
  // The map that holds the id decides how much is written, one byte or one float, so `data` must
  // have room for that type.
  if (auto b = bytes.find(id); b != bytes.end()) {
    *static_cast<uint8_t*>(data) = b->second;
    return S_OK;
  }
  if (auto f = floats.find(id); f != floats.end()) {
    *static_cast<float*>(data) = f->second;
    return S_OK;
  }
  return E_INVALIDARG;
}

HRESULT FakeObject::set_Value(int32_t, const yq_com::bin_value&, int32_t, BOOL, POExecutionContext*) { return E_NOTIMPL; }
HRESULT FakeObject::IsValidValue(int32_t, const yq_com::bin_value&, int32_t) { return E_NOTIMPL; }
HRESULT FakeObject::set_Object(int32_t, IPropertyObject*, BOOL, POExecutionContext*, int32_t) { return E_NOTIMPL; }
HRESULT FakeObject::get_Members(int32_t, const GUID*, IPropertyObjectSet**) { return E_NOTIMPL; }
HRESULT FakeObject::get_ValueDims(int32_t, uint32_t*) { return E_NOTIMPL; }
HRESULT FakeObject::IsValidProperty(int32_t) { return E_NOTIMPL; }
HRESULT FakeObject::SetEmpty(int32_t, int32_t, BOOL, POExecutionContext*) { return E_NOTIMPL; }
HRESULT FakeObject::DestroyObject(BOOL, POExecutionContext*) { return E_NOTIMPL; }
HRESULT FakeObject::CopyObject(IPropertyObject*, uint32_t, POExecutionContext*) { return E_NOTIMPL; }
HRESULT FakeObject::get_Handle(uint32_t*) { return E_NOTIMPL; }
HRESULT FakeObject::set_Handle(uint32_t) { return E_NOTIMPL; }
HRESULT FakeObject::get_CLSID(GUID*) { return E_NOTIMPL; }
HRESULT FakeObject::SendEvent(int32_t, int32_t, uint32_t, IPropertyObject*, uint32_t) { return E_NOTIMPL; }
HRESULT FakeObject::SendPost(int32_t, int32_t, uint32_t, IUnknown*, uint32_t) { return E_NOTIMPL; }
HRESULT FakeObject::set_Value_raw(int32_t, const void*, uint32_t, BOOL, POExecutionContext*) { return E_NOTIMPL; }

HRESULT FakeObject::GetSeparation(double, double, double* separation) {
  *separation = 0;
  return S_OK;
}

HRESULT FakeObject::ReadCoordPoint(uint32_t flags, GeoCoordPoint* out) {
  point_reads.push_back(flags);
  *out = *point;
  return S_OK;
}

HRESULT FakeObject::WriteCoordPoint(const GeoCoordPoint& p) {
  point = p;
  return S_OK;
}

ComPtr<Fake> MakeFake(const std::string& name) {
  Fake* p = nullptr;
  Fake::Create(&p, name);
  return ComPtr<Fake>::Adopt(p);
}

std::string NameOf(IUnknown* object) {
  if (object == nullptr) return "none";
  ComPtr<IPropertyObject> po;
  // The cast below needs the IPropertyObject base, not whichever base the caller's pointer refers
  // to. It is unchecked, so what answers this interface here has to be a FakeObject.
  object->QueryInterface(IID_OF(IPropertyObject), po.AsVoidOut());
  return po ? static_cast<FakeObject*>(po.Get())->name : "?";
}

bool RecordingConverter::Convert(const GeoCoordPoint& point, GeoCoordPoint& result, IGeoCoordSystem* target,
                                 uint32_t flags, IMetricUnit* unit, IGeoid* geoid) {
  // Logged before the refusal test, so a refused conversion still counts as a call. Names are
  // copied as strings, which keeps the log readable after the objects are gone.
  calls.push_back({NameOf(point.GetSystem()), NameOf(target), flags, point.GetFlags(), unit, NameOf(geoid)});
  if (refuse) return false;
  result = point;
  result.SetSystem(target);
  result.SetForm(flags & geo::kFormMask);
  // Clearing the height flag means that a final point carrying it got it from the routing code and
  // not from the converter.
  result.SetFlags(result.GetFlags() & ~geo::kOrthometricHeight);
  return true;
}

}  // namespace coords_test
