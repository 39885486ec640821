// The project's class object: its properties and the property sheet of a job.
#include "framework/module/module_instance.h"
#include "framework/propobj/object_proxies.h"
#include "framework/propobj/value_proxies.h"
#include "framework/strings/module_string.h"
#include "platform/framework/propclass/property_class.h"
#include "platform/host/host_calls.h"
#include "platform/host/objects/host_classes.h"
#include "project/object/job_object_proxy.h"
#include "project/object/korvel_tools_project.h"

namespace {

ComPtr<IUnknown> NewStdElementClass() {
  TComObject<StdElementPropertyClass>* created = nullptr;
  TComObject<StdElementPropertyClass>::Create(&created);
  ComPtr<IPropertyClass> cls = ComPtr<IPropertyClass>::Adopt(created);
  ComPtr<IUnknown> unknown;
  if (cls) cls->QueryInterface(IID_IUnknown, unknown.AsVoidOut());
  return unknown;
}

constexpr int32_t kOrderBase = 1300;

}  // namespace

// The job base class is the only base; the project's own class is left to
// whoever asked.
IPropertyObjectFactory* TKorvelToolsProject::TKorvelToolsProjectFactoryImp::find(REFCLSID clsid) {
  ComPtr<IPropertyObjectFactory> job;
  if (FAILED(KVCoGetClassObject(CLSID_HostJob, &job, nullptr)) || !job) return nullptr;
  return job->find(clsid);
}

HRESULT TKorvelToolsProject::TKorvelToolsProjectFactory::InitFactory() {
  ComPtr<IPropertyObjectFactory> job;
  if (FAILED(KVCoGetClassObject(CLSID_HostJob, &job, nullptr)) || !job) return KV_E_NO_JOB_CLASS;
  // The job base object is aggregated, not inherited: its properties reach
  // the project through the aggregate, so no proxy of the job's class ever
  // runs over the project object itself.
  HRESULT hr = Init(nullptr, 0, "KorvelToolsProject");
  if (FAILED(hr)) return hr;
  SetCaption(LoadModuleString(kStrJobKind));

  using P = TKorvelToolsProject;
  InsertProperty(new TPropertyProxyImp<P, YString>(kJobComment, "Comment", 2, &P::GetComment, &P::SetComment,
                                                   &P::IsValidComment));
  InsertProperty(new TPropertyProxyImp<P, YString>(kJobSurveyor, "Surveyor", 2, &P::GetSurveyor, &P::SetSurveyor,
                                                   &P::IsValidSurveyor));
  InsertProperty(
      new TPropertyProxyImp<P, TGPSTime>(kJobDate, "Date", 2, &P::GetDate, &P::SetDate, &P::IsValidDate));
  InsertProperty(new TObjectPropertyProxyImp<P>(kJobGridToGround, "", 0x1218, &P::GetGridToGround,
                                                &P::SetGridToGround, CLSID_HostGridToGround));
  InsertProperty(new TJobObjectPropertyProxyImp<P>(kJobLocalization, "", 0x1218, &P::GetLocalization,
                                                   &P::SetLocalization, CLSID_HostLocalization));
  InsertProperty(new TOwnerPropertyProxyImp<P>(kJobDisabled, "Disabled", 0x5200, &P::GetDisabled, GUID_NULL));
  InsertProperty(new TPropertyProxyImp<P, unsigned long>(kJobServerType, "ServerType", 0, &P::GetServerType,
                                                         &P::SetServerType, &P::IsValidServerType));
  InsertProperty(new TPropertyProxyImp<P, unsigned short>(kJobNeedUpdate, "NeedUpdate", 0x40, &P::GetNeedUpdate,
                                                          &P::SetNeedUpdate, &P::IsValidNeedUpdate));

  const YString general = LoadModuleString(kStrGeneral);
  auto general_entry = [&](int32_t id, uint32_t caption, uint32_t flags, IUnknown* cls) {
    InsertProperty(new TIfacePropertyProxy(id, LoadModuleString(caption), flags, cls, general, kOrderBase + id));
  };
  general_entry(kJobComment, kStrComment, 0x30000000, NewStdElementClass().Get());
  general_entry(kJobSurveyor, kStrCreatedBy, 0, NewStdElementClass().Get());
  general_entry(kJobDate, kStrDateCreated, 0x80, NewKVProjectDatePropClass());
  general_entry(kJobServerType, kStrJobType, 0, NewServerTypePropClass());

  // Entries for values of the job base object, shown without a section.
  auto job_entry = [&](int32_t id, uint32_t flags, IUnknown* cls) {
    InsertProperty(new TIfacePropertyProxy(id, "", flags, cls, "", kOrderBase + id));
  };
  job_entry(3, 4, nullptr);
  job_entry(31, 0x800000, nullptr);
  job_entry(28, 0x808000, nullptr);
  job_entry(29, 0x808000, nullptr);
  job_entry(33, 0x808000, nullptr);
  job_entry(kJobGridToGround, 0x800000, NewGridToGroundPropClass());
  job_entry(32, 0x800000, nullptr);
  job_entry(20, 0x84, nullptr);
  job_entry(98, 0x800000, NewCoordinatorPropClass());
  return S_OK;
}
