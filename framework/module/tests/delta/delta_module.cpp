// A test module with one engine command whose session really runs on the
// module's worker thread: sub-command 0 ends well, 1 stops itself (S_FALSE),
// 2 fails. The run's parameter "Message" becomes a log line; with "Ask" set
// the commit asks "Keep the result?" and a Cancel reverts nothing but ends
// the run with S_FALSE. A run on a selection names how many objects it got.
// In every project environment the command registers an agent that hands
// the host a session of its own whenever a change closes, as engines do
// with follow-up work, so hosts can show they wait for such sessions.
#include "framework/module/com_object.h"
#include "framework/module/module_app.h"
#include "framework/module/module_export.h"
#include "framework/module/module_instance.h"
#include "framework/module/registry_update.h"
#include "framework/module/tests/delta/delta_ids.h"
#include "framework/thread/engine_session_base.h"
#include "platform/framework/commands/command.h"
#include "platform/framework/commands/korvel_categories.h"
#include "platform/framework/environment.h"
#include "platform/host/host_environment.h"
#include "platform/ui/prompt_script.h"

class CDeltaSession : public CComObjectRoot, public IEngineSessionImplBase {
 public:
  ~CDeltaSession() override { StopAndJoin(); }
  HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IUnknown || riid == IID_OF(IEngineSession)) {
      *ppv = static_cast<IEngineSession*>(this);
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  void Setup(int32_t sub_id, YString message, bool ask, uint32_t selected) {
    sub_id_ = sub_id;
    message_ = std::move(message);
    ask_ = ask;
    selected_ = selected;
  }

 protected:
  HRESULT Execute() override {
    LogStream().Message("Delta run started", kLogInfo);
    if (!message_.empty()) LogStream().Message(message_, kLogInfo);
    if (selected_ != 0) LogStream().Message("Selected objects: " + std::to_string(selected_), kLogInfo);
    SetProgress(50);
    if (sub_id_ == 2) {
      LogStream().Message("Delta run failed", kLogError);
      SetStatusText("Failed");
      return E_FAIL;
    }
    SetProgress(100);
    SetStatusText(sub_id_ == 1 ? "Nothing to do" : "Delta run finished");
    return sub_id_ == 1 ? S_FALSE : S_OK;
  }
  HRESULT Commit() override {
    if (ask_ && MessageBox(nullptr, "Keep the result?", "Delta", MB_OKCANCEL) != IDOK) {
      SetStatusText("Result dropped");
      return S_FALSE;
    }
    return S_OK;
  }

 private:
  int32_t sub_id_ = 0;
  YString message_;
  bool ask_ = false;
  uint32_t selected_ = 0;
};

// Hands the host a delta session each time a change of its environment
// closes. The environment holds the agent, so the agent does not hold it.
class CDeltaAgent : public CComObjectRoot, public IEnvironmentAgent {
 public:
  HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IUnknown || riid == IID_OF(IEnvironmentAgent)) {
      *ppv = static_cast<IEnvironmentAgent*>(this);
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  void Setup(IUnknown* environment) { environment_ = environment; }
  HRESULT OnContextCloseAction(POExecutionContext*, int32_t) override { return S_OK; }
  HRESULT OnContextClose(POExecutionContext*) override {
    auto* session = new (std::nothrow) CComObject<CDeltaSession>();
    if (session == nullptr) return E_OUTOFMEMORY;
    ComPtr<IEngineSession> held(static_cast<IEngineSession*>(session));
    session->Setup(0, "The delta agent saw a change", false, 0);
    return KVCoAccomodateCommandResult(environment_, held.Get(), nullptr, 0, nullptr, nullptr, 0, false, nullptr);
  }

 private:
  IUnknown* environment_ = nullptr;
};

class CDeltaRun : public CComObjectRoot,
                  public IEngineImpl,
                  public TPropertyObjectCommand,
                  public CComCoClass<CDeltaRun> {
 public:
  CDeltaRun() {
    Init("Delta Run", "Run the delta session\nDelta Run", 0x80, 0, 5901, 1, 0, 1000, GetModuleInstance(),
         GUID_NULL);
    AddSubId("Delta Stop", "", 0x80, 0, 5902, 0, 1000, "", GUID_NULL);
    AddSubId("Delta Fail", "", 0x80, 0, 5903, 0, 1000, "", GUID_NULL);
  }
  KV_DECLARE_REGISTRY_RESOURCEID(101)
  KV_BEGIN_CATEGORY_MAP(CDeltaRun)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelClass)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelCommand)
  KV_END_CATEGORY_MAP()

  HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IUnknown || riid == IID_OF(IPropertyObjectCommand)) {
      *ppv = static_cast<IPropertyObjectCommand*>(this);
      return S_OK;
    }
    if (riid == IID_OF(IEngine)) {
      *ppv = static_cast<IEngine*>(this);
      return S_OK;
    }
    return E_NOINTERFACE;
  }

  HRESULT NotifyEnvironment(IUnknown* environment, int32_t) override {
    auto* agent = new (std::nothrow) CComObject<CDeltaAgent>();
    if (agent == nullptr) return E_OUTOFMEMORY;
    ComPtr<IEnvironmentAgent> held(static_cast<IEnvironmentAgent*>(agent));
    agent->Setup(environment);
    return KVCoRegisterAgent(environment, held.Get());
  }

  HRESULT CreateEngineSession(IPropertyObjectSet* selection, IUnknown*, uint32_t flags,
                              IEngineSession** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    auto* session = new (std::nothrow) CComObject<CDeltaSession>();
    if (session == nullptr) return E_OUTOFMEMORY;
    YString message;
    bool ask = false;
    if (storage_ != nullptr) {
      ReadStringPropertyFromXMLStorage(storage_, "Message", &message);
      YString ask_text;
      ask = ReadStringPropertyFromXMLStorage(storage_, "Ask", &ask_text) == S_OK && !ask_text.empty();
    }
    session->Setup(SubIdOfSessionFlags(flags), message, ask, selection != nullptr ? selection->count() : 0);
    session->AddRef();
    *out = session;
    return S_OK;
  }

 protected:
  // The storage is read while the session is made, during this call only.
  HRESULT execute(IPropertyObjectSet* selection, int32_t sub_id, uint32_t flags, IUnknown* environment,
                  IUnknown* parameters, IPropStorage* storage, IUnknown** result) override {
    storage_ = storage;
    HRESULT hr = IEngineImpl::execute(selection, sub_id, flags, environment, parameters, storage, result);
    storage_ = nullptr;
    return hr;
  }

 private:
  IPropStorage* storage_ = nullptr;
};

KV_BEGIN_OBJECT_MAP(g_object_map)
  KV_OBJECT_ENTRY(CLSID_DeltaRun, CDeltaRun)
KV_END_OBJECT_MAP()

ObjectMapEntry* KvModuleObjectMap() { return g_object_map; }
const GUID& KvModuleTypeLibId() { return LIBID_KvTestDelta; }

CModuleApp theApp;
