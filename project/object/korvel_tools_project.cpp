#include "project/object/korvel_tools_project.h"

#include <chrono>

#include "framework/propobj/property_access.h"
#include "framework/strings/module_string.h"
#include "framework/values/typed_value.h"
#include "platform/com/service_provider.h"
#include "platform/host/host_calls.h"
#include "platform/host/module_set.h"
#include "platform/host/objects/host_classes.h"

namespace {

// Whole seconds since the GPS epoch (1980-01-06), counted without leap
// seconds like every other time of the job.
TGPSTime CurrentGPSTime() {
  constexpr int64_t kGpsEpochUnixSeconds = 315964800;
  const int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const int64_t gps = now - kGpsEpochUnixSeconds;
  return TGPSTime(gps < 0 ? 0u : static_cast<uint32_t>(gps));
}

// Keeps the new value and tells the framework, only for a real change.
template <class V, class Wire = V>
HRESULT SetPlainMember(TMapPropertyObjectImp* self, V& member, const V& value, int32_t id) {
  if (member == value) return S_OK;
  const V old = member;
  member = value;
  self->OnSetValue(id, TBinValue<Wire>(old), TBinValue<Wire>(value), 0);
  return S_OK;
}

}  // namespace

TKorvelToolsProject::TKorvelToolsProject() : events_(this) {
  KVCoCreateRegObjInfo(&module_info_);
  KVCoCreateFastPropertyObjectSet(1, &disabled_);
  date_ = CurrentGPSTime();
  merge_ = std::make_unique<TProjectMerge>();
  src_handles_ = std::make_unique<SrcHandle2ObjectMap>(Self());
  masks_ = std::make_unique<ObjWithEventsMaskMap>();
  Init(CLSID_HostJob, 1);
}

TKorvelToolsProject::~TKorvelToolsProject() {
  src_handles_.reset();
  masks_.reset();
  storage_.Reset();
}

void TKorvelToolsProject::FinalRelease() {
  UnadviseAll();
  events_.DetachAll();
  layer_lookup_.Reset();
  // The layer set lets go of the references it holds on the project: they
  // are counted again first, so that its releases end where the project's
  // own count already is.
  for (ULONG i = 0; i < layers_hold_; ++i) Self()->AddRef();
  layers_hold_ = 0;
  layers_.Reset();
}

HRESULT TKorvelToolsProject::InternalQueryInterface(REFIID iid, void** ppv) {
  // IPropertyObject first: it is the object's identity for the framework.
  return kv::QueryInterfaceList<IPropertyObject, IKorvelToolsFile, IKorvelToolsProject, IObjectEnabler,
                                IObjectHandleMap, IPersist, IPersistFile, IPropertyObjectSelectionSource,
                                IPropertyObjectSelectionDisp,
                                ISrcHandle2ObjectMap, IObjWithEventsMaskMap, IPropertyObjectInsertion,
                                IConnectionPoint>(this, iid, ppv);
}

// ---- the job's values -------------------------------------------------------

HRESULT TKorvelToolsProject::SetComment(const YString& v) { return SetPlainMember(this, comment_, v, kJobComment); }
HRESULT TKorvelToolsProject::SetSurveyor(const YString& v) {
  return SetPlainMember(this, surveyor_, v, kJobSurveyor);
}
HRESULT TKorvelToolsProject::SetDate(const TGPSTime& v) { return SetPlainMember(this, date_, v, kJobDate); }
HRESULT TKorvelToolsProject::SetServerType(const uint32_t& v) {
  return SetPlainMember<uint32_t, unsigned long>(this, server_type_, v, kJobServerType);
}
HRESULT TKorvelToolsProject::SetNeedUpdate(const uint16_t& v) {
  return SetPlainMember<uint16_t, unsigned short>(this, need_update_, v, kJobNeedUpdate);
}

IPropertyObject* TKorvelToolsProject::JobObject(int32_t id) const {
  IPropertyObject* job = Job();
  if (job == nullptr) return nullptr;
  ComPtr<IPropertyObject> object;
  job->get_Object(id, &object, 0);
  // The job base object keeps its own reference for as long as it holds it.
  return object.Get();
}

IPropertyObject* TKorvelToolsProject::GetGridToGround() const { return JobObject(kJobGridToGround); }
IPropertyObject* TKorvelToolsProject::GetLocalization() const { return JobObject(kJobLocalization); }

// A grid-to-ground object of the job's own takes the values of whatever is
// set; only the shared one of the job this one is inserted into is replaced.
HRESULT TKorvelToolsProject::SetGridToGround(IPropertyObject* object) {
  IPropertyObject* job = Job();
  if (job == nullptr) return E_UNEXPECTED;
  ComPtr<IPropertyObject> current(GetGridToGround());
  ComPtr<IPropertyObject> shared;
  if (IPropertyObject* target = JobObject(kJobTarget)) target->get_Object(kJobGridToGround, &shared, 0);
  if (object != nullptr && current && current->is_GUID(CLSID_HostGridToGround) == S_OK &&
      current.Get() != shared.Get()) {
    TComPropertyObject(object).copy(current.Get(), CurrentNotify(), CurrentContext());
    return KV_S_NOTIFIED;
  }
  ComPtr<IPropertyObject> value(object);
  if (object != nullptr && object->is_GUID(CLSID_HostGridToGround) != S_OK) {
    ComPtr<IPropertyObject> fresh;
    if (SUCCEEDED(KVCoGetNewObj(CLSID_HostGridToGround, nullptr, &fresh)) && fresh) {
      TComPropertyObject(object).copy(fresh.Get(), false, nullptr);
      value = fresh;
    }
  }
  HRESULT hr = TComPropertyObject(job).set_object(kJobGridToGround, value.Get(), CurrentNotify(), CurrentContext(), -1);
  if (FAILED(hr)) return hr;
  if (value && CurrentContextMode() != 1)
    TComPropertyObject(value.Get()).set_object(kJobMembers, Self(), CurrentNotify(), CurrentContext(), -1);
  return hr != S_OK ? hr : KV_S_NOTIFIED;
}

// The job's localization is always called "Localization". The job base
// object keeps it and tells the change itself (its proxy for 25 adds no
// second notice).
HRESULT TKorvelToolsProject::SetLocalization(IPropertyObject* object) {
  IPropertyObject* job = Job();
  if (job == nullptr) return E_UNEXPECTED;
  if (object != nullptr) {
    const YString name = LoadModuleString(kStrLocalization);
    if (GetPropertyString(object, kPropKey) != name)
      object->set_Value(kPropKey, TBinValue<YString>(name), 0, CurrentNotify(), CurrentContext());
  }
  return TComPropertyObject(job).set_object(kJobLocalization, object, CurrentNotify(), CurrentContext(), -1);
}

// ---- IKorvelToolsFile / IKorvelToolsProject ----------------------------------

HRESULT TKorvelToolsProject::SetMessageLog(ILogStream* log) {
  log_ = log;
  return S_OK;
}

HRESULT TKorvelToolsProject::SetEnvironment(IUnknown* environment) {
  if (environment == nullptr) return E_POINTER;
  environment_ = environment;
  log_.Reset();
  ComPtr<IServiceProvider> services;
  if (SUCCEEDED(environment->QueryInterface(IID_OF(IServiceProvider), services.AsVoidOut())) && services) {
    ComPtr<ILogStream> log;
    if (SUCCEEDED(services->QueryService(IID_OF(ILogStream), IID_OF(ILogStream), log.AsVoidOut()))) log_ = log;
  }
  return S_OK;
}

HRESULT TKorvelToolsProject::GetEnvironment(IUnknown** out) {
  if (out == nullptr) return E_POINTER;
  *out = environment_;
  if (environment_ == nullptr) return S_FALSE;
  environment_->AddRef();
  return S_OK;
}

HRESULT TKorvelToolsProject::Close() {
  Flush();
  storage_.Reset();
  Self()->set_Object(kJobLocalization, nullptr, 0, nullptr, -1);
  return S_OK;
}

// ---- IObjectEnabler -----------------------------------------------------------

HRESULT TKorvelToolsProject::get_EnableObject(IPropertyObject* object) {
  return disabled_->contains(object) == S_OK ? S_FALSE : S_OK;
}

HRESULT TKorvelToolsProject::set_EnableObject(IPropertyObject* object, BOOL enable) {
  TComPropertyObjectSet disabled(disabled_.Get());
  if (enable != 0)
    disabled.erase(object, true, true);
  else
    disabled.insert(object, true);
  return S_OK;
}

// ---- IObjectHandleMap ---------------------------------------------------------

namespace {
bool IsSameObject(IPropertyObject* a, IPropertyObject* b) {
  if (a == b) return true;
  TMapPropertyObjectImp* m = a != nullptr ? a->GetMapObject() : nullptr;
  return m != nullptr && m->Identity() == b;
}
}  // namespace

// The project is never kept in the map; it answers for its own handle.
HRESULT TKorvelToolsProject::GetObjectByHandle(uint32_t handle, IPropertyObject** out) {
  HRESULT hr = IObjectHandleMapImpl::GetObjectByHandle(handle, out);
  if (SUCCEEDED(hr)) return hr;
  uint32_t own = 0;
  Self()->get_Handle(&own);
  if (handle != own) return hr;
  if (out == nullptr) return S_OK;
  return Self()->QueryInterface(IID_OF(IPropertyObject), reinterpret_cast<void**>(out));
}

HRESULT TKorvelToolsProject::GetHandleByObject(IPropertyObject* object, BOOL create, BOOL assign, uint32_t* out) {
  if (!IsSameObject(object, Self())) return IObjectHandleMapImpl::GetHandleByObject(object, create, assign, out);
  if (out == nullptr) return E_POINTER;
  uint32_t own = 0;
  Self()->get_Handle(&own);
  *out = own;
  if (create == 0 || own != 0) return own != 0 ? S_OK : S_FALSE;
  *out = NextHandle();
  SetNextHandle(*out + 1);
  if (assign != 0) Self()->set_Handle(*out);
  return S_OK;
}

// ---- ISrcHandle2ObjectMap / IObjWithEventsMaskMap -----------------------------

HRESULT TKorvelToolsProject::GetObjectBySrcHandle(const GUID* source, uint32_t handle, IPropertyObject** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (source == nullptr) return E_POINTER;
  return src_handles_->Find(*source, handle, out);
}

HRESULT TKorvelToolsProject::SetObjectSrcHandle(const GUID* source, uint32_t handle, IPropertyObject* object) {
  if (source == nullptr) return E_POINTER;
  return src_handles_->Set(*source, handle, object, CurrentContext());
}

TEventsMask* TKorvelToolsProject::GetObjectEventsMask(IPropertyObject* object) { return masks_->Get(object); }

// ---- IPropertyObject ----------------------------------------------------------

HRESULT TKorvelToolsProject::get_Members(int32_t id, const GUID* clsid, IPropertyObjectSet** out) {
  if ((id == kJobMembers || id == kJobLayers) && clsid != nullptr && layer_lookup_)
    return layer_lookup_->GetMembersOfClass(clsid, out);
  return TMapPropertyObject::get_Members(id, clsid, out);
}

// The events listener hears the job's layer set for the life of the job.
// The set is a live view of the job's members and holds the project it
// gathers for: kept here as it is, the two would keep each other alive.
// The references the set takes on the project are therefore not counted
// while the project lives (the way an object that caches an interface of
// its own outer object discounts it), and are counted again when the
// project lets go of the set (FinalRelease).
void TKorvelToolsProject::AttachToLayers(IPropertyObject* job) {
  const ULONG before = Self()->AddRef() - 1;
  Self()->Release();
  ComPtr<IPropertyObjectSet> layers;
  if (FAILED(job->get_Members(kJobLayers, nullptr, &layers)) || !layers) return;
  const ULONG after = Self()->AddRef() - 1;
  Self()->Release();
  if (FAILED(events_.Attach(layers.Get()))) return;
  layers->QueryInterface(IID_OF(IPropertyObjectMemberLookup), layer_lookup_.AsVoidOut());
  layers_ = std::move(layers);
  // What the set holds on the project: measured, not assumed.
  layers_hold_ = after > before ? after - before : 0;
  for (ULONG i = 0; i < layers_hold_; ++i) Self()->Release();
}

uint32_t TKorvelToolsProject::get_value_flags(int32_t id) {
  uint32_t flags = TMapPropertyObject::get_value_flags(id) & ~0x00E00000u;
  if (id == kJobGridToGround) flags &= ~0x4u;
  // The job type is fixed once the job has handed out object handles.
  if (id == kJobServerType && NextHandle() > 1) flags |= 0x80u;
  return flags;
}

// A grid system that is more than a datum brings its datum with it.
HRESULT TKorvelToolsProject::SendPost(int32_t code, int32_t arg, uint32_t arg2, IUnknown* object, uint32_t arg3) {
  HRESULT hr = TMapPropertyObject::SendPost(code, arg, arg2, object, arg3);
  if (code != kPostCoordinateSystem || CurrentContext() == nullptr || !CurrentNotifyF()) return hr;
  IPropertyObject* grid = JobObject(kJobCoordinateSystem);
  if (grid == nullptr || grid->is_GUID(CLSID_HostGridSystem) != S_OK) return hr;
  if (GetPropertyByte(grid, kGridDatumOnly) != 0) return hr;
  ComPtr<IPropertyObject> datum;
  grid->get_Object(kJobDatum, &datum, 0);
  Self()->set_Object(kJobDatum, datum.Get(), CurrentNotify(), CurrentContext(), -1);
  return hr;
}

HRESULT TKorvelToolsProject::PostInit() {
  InitFile(Self());
  if (IPropertyObject* job = Job()) AttachToLayers(job);
  ComPtr<IPropertyObject> grid_to_ground;
  if (SUCCEEDED(KVCoGetNewObj(CLSID_HostGridToGround, nullptr, &grid_to_ground)) && grid_to_ground)
    Self()->set_Object(kJobGridToGround, grid_to_ground.Get(), 0, nullptr, -1);
  return TMapPropertyObject::PostInit();
}
