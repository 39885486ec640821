// Import and export filters and their sessions. A filter is a command that
// registers its file formats; the host (or a module) asks it for a session
// for one file: an import session reads the file into a target, an export
// session writes the objects of a source that the object filter accepts.
// The filter makes the bare session object (CreateSessionObject); the base
// hands it the run's arguments and gives it to the caller.
#pragma once

#include <vector>

#include "platform/com/work_meter.h"
#include "platform/framework/commands/command.h"
#include "platform/framework/commands/object_filter.h"
#include "platform/framework/parser_callback.h"

struct IImportFilter : IUnknown {
  // file: the file object (its path in property 4, else 1) that is read
  // into; target: where the objects go.
  virtual HRESULT CreateImportSession(IPropertyObject* file, IPropertyObjectSet* target, IUnknown* environment,
                                      uint32_t flags, IPropStorage* storage, IEngineSession** out) = 0;
};
KV_DEFINE_IID(IImportFilter, "6b1f0a10-51c2-4b7e-9d1a-0c7f4e2a1082");

struct IExportFilter : IUnknown {
  // file: the file object written to; source: what is written (its first
  // member is the source object); filter (may be null): which objects go.
  virtual HRESULT CreateExportSession(IPropertyObject* file, IPropertyObjectSet* source, IObjectFilter* filter,
                                      IUnknown* environment, uint32_t flags, IPropStorage* storage,
                                      IEngineSession** out) = 0;
};
KV_DEFINE_IID(IExportFilter, "6b1f0a10-51c2-4b7e-9d1a-0c7f4e2a1083");

// What a filter session gets from the filter base.
struct TFilterSessionArgs {
  ComPtr<IPropertyObject> file;
  YString file_name;
  ComPtr<IPropertyObjectSet> set;  // the import's target or the export's source
  ComPtr<IPropertyObject> source;  // the export's source object
  ComPtr<IObjectFilter> filter;
  ComPtr<IUnknown> environment;
  uint32_t flags = 0;
  ComPtr<IPropStorage> storage;
};

// How the filter base reaches a session object it did not make.
struct IFilterSessionSetup : IUnknown {
  virtual HRESULT SetFilterArguments(const TFilterSessionArgs& args) = 0;
};
KV_DEFINE_IID(IFilterSessionSetup, "6b1f0a10-51c2-4b7e-9d1a-0c7f4e2a1084");

struct TFileFormat {
  GUID format{};
  YString name;
  YString mask;  // "*.kvp"
  std::vector<GUID> classes;  // the object classes the format carries
  uint32_t applicability = 0;
  uint32_t reserved = 0;
};

// The part both filter kinds share: formats and the command entry.
class TFileFilterBase : public TPropertyObjectCommand {
 public:
  HRESULT RegisterFormat(REFCLSID format, const YString& name, const YString& mask, const CLSID* classes,
                         uint32_t count, uint32_t applicability, uint32_t reserved);
  // The command entry: the filter's name, the file-dialog filter text
  // ("Name(*.ext)|*.ext"), the menu text, the command id and priority.
  HRESULT Init(const YString& name, const YString& file_filter, const YString& menu_text, uint32_t fourth,
               uint16_t command_id, uint32_t priority, HINSTANCE module);
  HRESULT EnumFormats(uint32_t index, TFileFormat* out) const;  // S_FALSE past the end
  YString get_FileFilter() const { return file_filter_; }
  // S_OK when a registered format is of that class, else S_FALSE.
  virtual HRESULT SupportFileType(REFCLSID format);
  // E_POINTER without the first class id or the mask; else mask 0.
  virtual HRESULT GetOptionsMask(uint32_t value, const GUID* format, const GUID* other, const char* text,
                                 uint32_t* mask);
  // The options pages of a run; none by default (S_FALSE, null).
  virtual HRESULT CreatePropertyPages(IPropStorage* storage, IPropStorage* defaults, uint32_t flags, IUnknown* host,
                                      const GUID* clsid, const YString& text, int32_t selector,
                                      IUnknown* coordinator, IUnknown** out);

 protected:
  // A new session object with no reference held (E_OUTOFMEMORY, or the
  // failure of its final construction, and nothing made).
  virtual HRESULT CreateSessionObject(IUnknown** out) = 0;
  // Makes a session, hands it the arguments and gives it out.
  HRESULT MakeSession(TFilterSessionArgs args, IEngineSession** out);

 private:
  std::vector<TFileFormat> formats_;
  YString file_filter_;
};

class IImportFilterImpl : public TFileFilterBase, public IImportFilter {
 public:
  HRESULT CreateImportSession(IPropertyObject* file, IPropertyObjectSet* target, IUnknown* environment,
                              uint32_t flags, IPropStorage* storage, IEngineSession** out) override;
};

class IExportFilterImpl : public TFileFilterBase, public IExportFilter {
 public:
  HRESULT CreateExportSession(IPropertyObject* file, IPropertyObjectSet* source, IObjectFilter* filter,
                              IUnknown* environment, uint32_t flags, IPropStorage* storage,
                              IEngineSession** out) override;
};

namespace kv {
// The path of a file object: its text property 4, else 1; empty when none.
YString FileObjectPath(IPropertyObject* file);
bool SetContains(IPropertyObjectSet* set, IPropertyObject* object);
}  // namespace kv

// The session base of both filter kinds over the module's worker thread.
// Messages of a reader go through the parser call-back: levels below 100
// reach the session's log with the level as kind; a reader's progress is
// the session's progress.
template <class ThreadBase>
class IFilterSessionImplBase : public IEngineSessionImpl<ThreadBase>,
                               public TParserCallBack,
                               public IFilterSessionSetup {
  using Session = IEngineSessionImpl<ThreadBase>;

 public:
  static constexpr uint32_t kFirstUnloggedLevel = 100;

  HRESULT SetFilterArguments(const TFilterSessionArgs& args) override {
    args_ = args;
    return S_OK;
  }

  void AddMessageLog(uint32_t level, YString text) override {
    if (level >= kFirstUnloggedLevel) return;
    this->LogStream().Message(text, static_cast<int32_t>(level));
  }
  void SetProgress(uint32_t total, uint32_t done) override {
    if (total == 0) return;
    if (done > total) done = total;
    Session::SetProgress(static_cast<int32_t>(static_cast<double>(done) / static_cast<double>(total) * 99.0));
  }
  void SetProgress(int32_t percent) { Session::SetProgress(percent); }
  bool ShouldTerminated() override { return this->IsStopRequested(); }

  IPropertyObject* GetFileObject() const { return args_.file.Get(); }
  const YString& GetFileName() const { return args_.file_name; }
  uint32_t GetSessionFlags() const { return args_.flags; }
  IUnknown* GetFilterEnvironment() const { return args_.environment.Get(); }
  IPropStorage* GetStorage() const { return args_.storage.Get(); }

 protected:
  TFilterSessionArgs args_;
};

// An import's worker carries a meter (platform/com/work_meter.h): while the
// session's own per cent says nothing (0) and its worker runs, the host
// sees how far the worker has read its file and made the objects of what it
// read. The session's own per cent wins once it says anything (its 100 at
// the end, a reader's progress through the parser call-back).
template <class ThreadBase>
class IImportFilterSessionImpl : public IFilterSessionImplBase<ThreadBase> {
  using Session = IEngineSessionImpl<ThreadBase>;

 public:
  IPropertyObjectSet* GetTarget() const { return this->args_.set.Get(); }

  HRESULT GetProgressState(uint8_t* percent) override {
    const HRESULT state = Session::GetProgressState(percent);
    if (percent != nullptr && *percent == 0 && state == kSessionWorking)
      *percent = static_cast<uint8_t>(meter_.Percent());
    return state;
  }

 protected:
  uint32_t Run() override {
    meter_.Restart();
    const kv::WorkMeter::OnThisThread metered(meter_);
    return Session::Run();
  }

 private:
  kv::WorkMeter meter_;
};

template <class ThreadBase>
class IExportFilterSessionImpl : public IFilterSessionImplBase<ThreadBase> {
 public:
  IPropertyObjectSet* GetSource() const { return this->args_.set.Get(); }
  IPropertyObject* GetSourceObject() const { return this->args_.source.Get(); }
  IObjectFilter* GetObjectFilter() const { return this->args_.filter.Get(); }
  // True for an object the caller chose itself: a member of the source set.
  bool IsSelectedObject(IPropertyObject* object) const { return kv::SetContains(this->args_.set.Get(), object); }
};
