/*
 * Turns a host selection into one processing session and sets up the agents that serve a job's
 * environment. The command side first decides whether an object can be processed; execute then
 * lends the caller's storage to run_parameters_ for the length of the base call, where
 * CreateEngineSession can pick it up. CreateEngineSession finds the job behind the selection,
 * builds the object filter and gives a new group session its own copy of the settings.
 * NotifyEnvironment is a separate entry that registers agents for a job. Sessions and agents are
 * handed the same index_, so they share one view of the occupations.
 */
#include "processing/engine/command/processing_engine.h"

#include <new>

#include "framework/module/module_instance.h"
#include "platform/com/service_provider.h"
#include "framework/strings/module_string.h"
#include "platform/host/common_object_filter.h"
#include "platform/host/objects/host_classes.h"
#include "platform/ui/window.h"
#include "processing/engine/command/job_classes.h"
#include "processing/engine/core/control_window.h"
#include "processing/engine/filter/occup_filter.h"
#include "processing/engine/run/processing_group_session.h"
#include "processing/results/agents/vector_creator.h"
#include "processing/results/agents/vector_qa.h"


TProcessingEngine::TProcessingEngine() {
  TPropertyObjectCommand::Init(LoadModuleString(engine_strings::kMenuText), LoadModuleString(engine_strings::kComment),
                               kCommandGroup, kShortcutF7, kCommandId, 1, 0, kCommandPriority, GetModuleInstance(),
                               GUID_NULL);
  AddSubId(LoadModuleString(engine_strings::kDgpsMenuText), LoadModuleString(engine_strings::kDgpsComment),
           kCommandGroup, kShortcutF7, kDgpsCommandId, 0, kCommandPriority, "", GUID_NULL);
  run_parameters_ = nullptr;
  // A second engine finds the class registered already; that is no fault.
  kvprocessing::RegisterControlWindowClass();
}

TProcessingEngine::~TProcessingEngine() { kvprocessing::UnregisterControlWindowClass(); }

HRESULT TProcessingEngine::InternalQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  // IUnknown is answered through the same base each time, because COM compares IUnknown pointers
  // to tell whether two interfaces belong to one object. The casts matter too: each base has its
  // own address inside the object.
  if (riid == IID_IUnknown || riid == IID_OF(IPropertyObjectCommand)) {
    *ppv = static_cast<IPropertyObjectCommand*>(this);
  } else if (riid == IID_OF(IPictureSource)) {
    *ppv = static_cast<IPictureSource*>(this);
  } else if (riid == IID_OF(IEngine)) {
    *ppv = static_cast<IEngine*>(this);
  } else if (riid == IID_OF(IPropertyObject)) {
    *ppv = AsOptions();
  } else if (riid == IID_OF(IKorvelToolsClassCategory)) {
    *ppv = static_cast<IKorvelToolsClassCategory*>(this);
  }
  return *ppv != nullptr ? S_OK : E_NOINTERFACE;
}

HRESULT TProcessingEngine::EnumCategories(uint32_t index, CATID* out) {
  return EnumImplementedCategory(GetCategoryMap(), index, out);
}

HRESULT TProcessingEngine::IsOfCategory(REFGUID catid) { return IsImplementedCategory(GetCategoryMap(), catid); }

HRESULT TProcessingEngine::is_applicable(IPropertyObjectSet* selection, IUnknown* environment, int32_t sub_id,
                                         uint32_t flags) {
  if (sub_id == 1) return S_FALSE;  // listed with its bitmap, never offered
  return TPropertyObjectCommand::is_applicable(selection, environment, sub_id, flags);
}

HRESULT TProcessingEngine::CanExecuteCmd(IPropertyObject* object, uint32_t flags, IUnknown* environment) {
  if (object == nullptr) return S_FALSE;
  return TPropertyObjectCommand::CanExecuteCmd(object, flags, environment);
}

HRESULT TProcessingEngine::IsApplicableCmd(IPropertyObject* object, IUnknown*, uint32_t) {
  if (object == nullptr) return S_FALSE;
  if (IsGpsObservation(object)) return S_OK;
  // For a job this is a question about its class, not its contents: a job that can own GPS
  // observations but holds none yet still gets S_OK.
  if (IsJobObject(object) && MemberClassProperty(object, CLSID_HostGpsObservation) != 0) return S_OK;
  return S_FALSE;
}

HRESULT TProcessingEngine::execute(IPropertyObjectSet* selection, int32_t, uint32_t flags, IUnknown* environment,
                                   IUnknown* parameters, IPropStorage* storage, IUnknown** result) {
  // The storage is borrowed, not referenced, so it is cleared as soon as the base call returns. A
  // session created outside execute then finds null and skips the run parameters.
  run_parameters_ = storage;
  const HRESULT hr = IEngineImpl::execute(selection, 0, flags, environment, parameters, storage, result);
  run_parameters_ = nullptr;
  return hr;
}

HRESULT TProcessingEngine::CreateEngineSession(IPropertyObjectSet* selection, IUnknown* environment,
                                               uint32_t flags, IEngineSession** out) {
  if (selection == nullptr || out == nullptr) return E_POINTER;
  *out = nullptr;
  const uint32_t count = selection->count();
  if (count == 0) return KV_E_NOTHING_TO_PROCESS;

  ComPtr<IPropertyObject> project;
  ComPtr<IObjectFilter> filter;
  bool whole_project = false;
  ComPtr<IPropertyObject> first;
  // Only a job selected alone means the whole project. With a job and one vector selected, count
  // is 2, so the other branch runs: the job is passed over as no observation, the vector names the
  // owner, and the filter is built from the selection.
  if (count == 1 && SUCCEEDED(selection->get_at(0, &first)) && IsJobObject(first.Get())) {
    project = first;
    whole_project = true;
    HRESULT hr = KVCoCreateCommonObjectFilter(&filter, nullptr, false, true, false, environment);
    if (FAILED(hr)) return hr;
  } else {
    // The loop ends at the first observation that yields an owner. One without an owner leaves
    // project null, so the search simply moves on to the next object.
    for (uint32_t i = 0; i < count && !project; ++i) {
      ComPtr<IPropertyObject> object;
      if (FAILED(selection->get_at(i, &object)) || !IsGpsObservation(object.Get())) continue;
      object->get_Object(kPropOwner, &project, 0);
    }
    if (!project) return KV_E_NOTHING_TO_PROCESS;
    HRESULT hr = KVCoCreateCommonObjectFilter(&filter, selection, true, true, false, environment);
    if (FAILED(hr)) return hr;
  }

  TProcessingGroupSession* made = nullptr;
  HRESULT hr = TProcessingGroupSession::Create(&made);
  if (FAILED(hr)) return hr;
  // Adopt takes over the reference that Create returned, so each early return below releases the
  // session. The raw pointer stays usable for the concrete class's calls as long as run holds it.
  ComPtr<IEngineSession> run = ComPtr<IEngineSession>::Adopt(static_cast<IEngineSession*>(made));
  made->Init(project.Get(), index_.get(), whole_project);
  made->SetFlags(flags);
  made->SetObjectFilter(filter.Get());
  hr = AsOptions()->CopyObject(made->Options(), 0, nullptr);
  if (FAILED(hr)) return hr;
  // This has to follow CopyObject, or the copied settings could overwrite what the storage
  // supplies.
  if (run_parameters_ != nullptr) made->LoadRunParameters(run_parameters_);
  *out = run.Detach();
  return S_OK;
}

HRESULT TProcessingEngine::NotifyEnvironment(IUnknown* environment, int32_t) {
  ComPtr<IServiceProvider> services;
  if (environment == nullptr ||
      FAILED(environment->QueryInterface(IID_OF(IServiceProvider), services.AsVoidOut())) || !services)
    return S_FALSE;
  const ComPtr<IPropertyObject> project = ProjectOfEnvironment(environment);
  if (!project) return S_OK;
  ComPtr<IPropertyObjectSet> occupations;
  ComPtr<IPropertyObjectSet> observations;
  // The two sets serve only as a check: a job that cannot list both its occupations and its
  // observations gets no agents, and its index entries stay untouched.
  if (FAILED(project->get_Members(kPropOwner, &CLSID_HostGpsOccupation, &occupations)) || !occupations ||
      FAILED(project->get_Members(kPropOwner, &CLSID_HostGpsObservation, &observations)) || !observations)
    return S_OK;

  // Other jobs may be open with agents of this engine that still use their
  // groups: only this job's entries start afresh.
  index_->ForgetJob(project.Get());
  // The agents are made only after the job's entries are forgotten, since the creator and the
  // filter receive the same index and must not lose what they add to it.
  auto* creator = new (std::nothrow) CComObject<TVectorCreator>();
  if (creator == nullptr) return S_OK;
  ComPtr<IEnvironmentAgent> creator_held(static_cast<IEnvironmentAgent*>(creator));
  if (SUCCEEDED(creator->Init(project.Get(), AsOptions(), environment, index_.get())))
    KVCoRegisterAgent(environment, creator_held.Get());

  // A creator whose Init failed does not stop the filter from being tried, and the host still gets
  // S_OK.
  ComPtr<IEnvironmentAgent> filter;
  if (SUCCEEDED(CreateOccupFilter(project.Get(), AsOptions(), environment, index_.get(), &filter)) && filter)
    KVCoRegisterAgent(environment, filter.Get());

  auto* qa = new (std::nothrow) CComObject<TVectorQA>();
  if (qa == nullptr) return S_OK;
  ComPtr<IEnvironmentAgent> qa_held(static_cast<IEnvironmentAgent*>(qa));
  KVCoRegisterAgent(environment, qa_held.Get());
  return S_OK;
}
