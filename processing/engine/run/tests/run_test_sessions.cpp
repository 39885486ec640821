#include "processing/engine/run/tests/run_test_sessions.h"

#include "framework/propobj/property_access.h"
#include "platform/framework/com_object.h"
#include "processing/engine/run/processing_run.h"

namespace {

TRunRecord* g_record = nullptr;

// Ends as soon as it is asked; a counted one commits into the run.
class TRecordingSession : public TComObjectRoot, public IEngineSession {
 public:
  TRecordingSession(std::string name, TProcessingRun* run, bool counted, HRESULT state)
      : name_(std::move(name)), run_(run), counted_(counted), state_(state) {}
  virtual ~TRecordingSession() = default;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IEngineSession>(this, iid, ppv);
  }
  HRESULT StartSession(IUnknown*, ILogStream*) override {
    g_record->events.push_back("start:" + name_);
    return S_OK;
  }
  HRESULT GetProgressState(uint8_t* percent) override {
    *percent = 100;
    return state_;
  }
  HRESULT GetStatusText(BSTR* text) override { return kv::TextToBstr("", text); }
  HRESULT GetFinalText(BSTR* text) override { return kv::TextToBstr("", text); }
  HRESULT IsFinished() override { return S_OK; }
  HRESULT EndSession(BOOL commit) override {
    g_record->events.push_back((commit ? "end:" : "revert:") + name_);
    if (!commit || !counted_) return S_OK;
    if (name_.rfind("processing:", 0) == 0 && g_record->on_processing_commit) g_record->on_processing_commit(run_);
    run_->CountCommit(false);
    const HRESULT hr = run_->ResultsStep();
    g_record->results_steps.push_back(hr);
    return hr == kSessionGoesOn ? S_OK : hr;
  }

 private:
  std::string name_;
  TProcessingRun* run_;
  bool counted_;
  HRESULT state_;
};

HRESULT Make(std::string name, TProcessingRun* run, bool counted, IEngineSession** out, HRESULT state = S_OK) {
  g_record->made.push_back(name);
  TComObject<TRecordingSession>* made = nullptr;
  HRESULT hr = TComObject<TRecordingSession>::Create(&made, std::move(name), run, counted, state);
  *out = made;
  return hr;
}

class TRecordingExportFilter : public TComObjectRoot, public IExportFilter {
 public:
  virtual ~TRecordingExportFilter() = default;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IExportFilter>(this, iid, ppv);
  }
  HRESULT CreateExportSession(IPropertyObject* file, IPropertyObjectSet* source, IObjectFilter* filter, IUnknown*,
                              uint32_t flags, IPropStorage*, IEngineSession** out) override {
    *out = nullptr;
    const int index = static_cast<int>(g_record->exports.size());
    g_record->exports.push_back({GetPropertyString(file, 4), GetPropertyByte(file, 45), GetPropertyByte(file, 46),
                                 flags, filter != nullptr});
    if (index == g_record->failing_export || source == nullptr) return E_FAIL;
    return Make("export", nullptr, false, out);
  }
};

const TRunSessionFactories kRecording{
    [](TProcessingRun* run, int32_t kind, IEngineSession** out) {
      if (g_record->failing_processing) {
        *out = nullptr;
        return E_NOTIMPL;
      }
      return Make("processing:" + std::to_string(kind), run, true, out);
    },
    [](TProcessingRun* run, int32_t index, IEngineSession** out) {
      return Make("rtk:" + std::to_string(index), run, true, out);
    },
    [](TProcessingRun* run, IEngineSession** out) { return Make("dops", run, true, out, g_record->dops_state); },
    [](TProcessingRun* run, IPropertyObjectSet* wanted, IEngineSession** out) {
      g_record->wanted_occupations = wanted != nullptr ? wanted->count() : 0;
      for (uint32_t i = 0; i < g_record->wanted_occupations; ++i) {
        ComPtr<IPropertyObject> o;
        wanted->get_at(i, &o);
        g_record->wanted.push_back(o.Get());
      }
      return Make("import", run, false, out, g_record->import_state);
    },
    [](IUnknown*, IExportFilter** out) -> HRESULT {
      *out = nullptr;
      if (g_record->without_export_filter) return E_NOINTERFACE;
      TComObject<TRecordingExportFilter>* made = nullptr;
      HRESULT hr = TComObject<TRecordingExportFilter>::Create(&made);
      *out = made;
      return hr;
    }};

}  // namespace

TRecordingRunSessions::TRecordingRunSessions() {
  g_record = &record;
  SetRunSessionFactories(&kRecording);
}

TRecordingRunSessions::~TRecordingRunSessions() {
  SetRunSessionFactories(nullptr);
  g_record = nullptr;
}
