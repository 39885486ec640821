// A test module with one engine command whose session really runs on the
// module's worker thread: sub-command 0 ends well, 1 stops itself (S_FALSE),
// 2 fails. The run's parameter "Message" becomes a log line; with "Ask" set
// the commit asks "Keep the result?" and a Cancel reverts nothing but ends
// the run with S_FALSE.
#include "framework/module/com_object.h"
#include "framework/module/module_app.h"
#include "framework/module/module_export.h"
#include "framework/module/module_instance.h"
#include "framework/module/registry_update.h"
#include "framework/module/tests/delta/delta_ids.h"
#include "framework/thread/engine_session_base.h"
#include "platform/framework/commands/command.h"
#include "platform/framework/commands/korvel_categories.h"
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
  void Setup(int32_t sub_id, YString message, bool ask) {
    sub_id_ = sub_id;
    message_ = std::move(message);
    ask_ = ask;
  }

 protected:
  HRESULT Execute() override {
    LogStream().Message("Delta run started", kLogInfo);
    if (!message_.empty()) LogStream().Message(message_, kLogInfo);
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

  HRESULT CreateEngineSession(IPropertyObjectSet*, IUnknown*, uint32_t flags, IEngineSession** out) override {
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
    session->Setup(SubIdOfSessionFlags(flags), message, ask);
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
