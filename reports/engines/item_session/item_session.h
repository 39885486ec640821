// The item session of a report engine that is no table report (pictures,
// the logo): the engine's options part, the run's setup, one item file
// handed to the report through IDataObject, and a worker that writes that
// file. The picture has been taken (or the logo copied) before the worker
// starts, so the progress reads 50 while the worker writes and 100 once it
// has written.
#pragma once

#include <new>

#include "framework/module/com_object.h"
#include "framework/thread/engine_session_base.h"
#include "platform/com/data_object.h"
#include "platform/reportcore/item_handover.h"
#include "platform/reportcore/report_engine.h"

namespace kv::report {

// Writes `fragment` as the item file at `path`: FF FE and the text as
// UTF-16LE, nothing else. A file that cannot be created or written is the
// session's failure: answered, and said in the log (kind 50).
HRESULT WriteItemFragment(const YString& path, const YString& fragment, const TComLogStream& log);

}  // namespace kv::report

template <class Options>
class TItemSession : public IEngineSessionImplBase,
                     public TReportSessionSetupImpl,
                     public Options,
                     public IDataObject {
 public:
  // The module's objects take no reference in InternalQueryInterface: the
  // wrapper (CComObject) does.
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (iid == IID_IUnknown || iid == IID_OF(IEngineSession))
      *ppv = static_cast<IEngineSession*>(this);
    else if (iid == IID_OF(IReportSessionSetup))
      *ppv = static_cast<IReportSessionSetup*>(this);
    else if (iid == IID_OF(IPropertyObject))
      *ppv = static_cast<IPropertyObject*>(static_cast<Options*>(this));
    else if (iid == IID_OF(IDataObject))
      *ppv = static_cast<IDataObject*>(this);
    return *ppv != nullptr ? S_OK : E_NOINTERFACE;
  }
  HRESULT FinalConstruct() { return Options::FinalConstruct(); }
  void FinalRelease() { Options::FinalRelease(); }

  // The picture or logo counts as the first half of the work.
  HRESULT GetProgressState(uint8_t* percent) override {
    if (percent == nullptr) return E_POINTER;
    *percent = static_cast<uint8_t>(50 + this->GetProgress() / 2);
    return this->GetCurrentState();
  }

  // The item handover: CF_TEXT in TYMED_FILE names the item file.
  HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override {
    return kv::report::HandOutItemFile(item_file_, format, medium);
  }
  HRESULT QueryGetData(FORMATETC* format) override { return kv::report::QueryItemFileFormat(format); }

  const YString& ItemFile() const { return item_file_; }

  // A new session of class S (derived from this) with a reference count of
  // 0, as the engine hands it to the report core, which takes the first
  // reference; null when it cannot be made. Its final construction takes
  // no reference of its own, so none is held around it.
  template <class S>
  static IEngineSession* MakeSession() {
    auto* session = new (std::nothrow) CComObject<S>;
    if (session == nullptr) return nullptr;
    if (FAILED(session->FinalConstruct())) {
      delete session;
      return nullptr;
    }
    return static_cast<IEngineSession*>(session);
  }

 protected:
  // The item's HTML fragment, written by the worker.
  virtual YString Fragment() const = 0;

  HRESULT Execute() override {
    this->SetProgress(0);
    const HRESULT hr = kv::report::WriteItemFragment(item_file_, Fragment(), this->LogStream());
    if (FAILED(hr)) return hr;
    this->SetProgress(100);
    return S_OK;
  }

  YString item_file_;
};
