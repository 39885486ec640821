// Report engines: the objects a report item is made by. The report group
// asks an item's engine for the item's session with CreateReportEngineSession;
// the engine makes the session object, and CReportEngine gives it what every
// item session works with (environment, project, object filter, flags with
// the output format) and a copy of the engine's option values.
#pragma once

#include <cstdint>

#include "platform/com/com.h"
#include "platform/framework/commands/object_filter.h"
#include "platform/framework/engine_session.h"
#include "platform/framework/property_object.h"

struct IReportEngine : IUnknown {
  // A new item session for a run on `selection` (may be null) in
  // `environment`; flags carry the output format in bits 8 to 10. The
  // session comes out with one reference for the caller.
  virtual HRESULT CreateReportEngineSession(IPropertyObjectSet* selection, IUnknown* environment, uint32_t flags,
                                           IObjectFilter* filter, IEngineSession** out) = 0;
};
KV_DEFINE_IID(IReportEngine, "c3a41e70-2b9d-4f1e-8a65-7d0e5b91a4c0");

// What an item session is told before it runs; table and plain item
// sessions answer it (TReportSessionSetupImpl holds the values).
struct IReportSessionSetup : IUnknown {
  virtual HRESULT SetReportRun(IUnknown* environment, IPropertyObject* project, IObjectFilter* filter,
                               uint32_t flags) = 0;
};
KV_DEFINE_IID(IReportSessionSetup, "c3a41e70-2b9d-4f1e-8a65-7d0e5b91a4c1");

// The output formats a report is composed in (bits 8 to 10 of the flags).
inline constexpr uint32_t kReportFormatHtml = 0;
inline constexpr uint32_t kReportFormatWord = 1;
inline constexpr uint32_t ReportFlagsOfFormat(uint32_t format) { return (format & 0x7u) << 8; }
inline constexpr uint32_t ReportFormatOfFlags(uint32_t flags) { return (flags >> 8) & 0x7u; }

// The values of IReportSessionSetup, for a session class to derive from.
// Set once on the user-interface thread before the session starts; read
// afterwards from any thread.
class TReportSessionSetupImpl : public IReportSessionSetup {
 public:
  HRESULT SetReportRun(IUnknown* environment, IPropertyObject* project, IObjectFilter* filter,
                       uint32_t flags) override {
    report_environment_ = environment;
    report_project_ = project;
    report_filter_ = filter;
    report_flags_ = flags;
    return S_OK;
  }

  IUnknown* ReportEnvironment() const { return report_environment_.Get(); }
  // The job the report runs on (null when the run has none).
  IPropertyObject* ReportProject() const { return report_project_.Get(); }
  IObjectFilter* ReportFilter() const { return report_filter_.Get(); }
  uint32_t ReportFlags() const { return report_flags_; }
  uint32_t ReportOutputFormat() const { return ReportFormatOfFlags(report_flags_); }
  // Whether the object filter leaves `object` out (never without a filter).
  bool ReportFilterRejects(IPropertyObject* object) const {
    return report_filter_ && report_filter_->Test(object) != kFilterAccepts;
  }

 protected:
  ~TReportSessionSetupImpl() = default;

 private:
  ComPtr<IUnknown> report_environment_;
  ComPtr<IPropertyObject> report_project_;
  ComPtr<IObjectFilter> report_filter_;
  uint32_t report_flags_ = 0;
};

// The base of every report engine. A module's engine derives from it (and
// from the command and its options class), answers IReportEngine and
// IPropertyObject (its options) in its QueryInterface, and makes its
// session in CreateSessionObject.
class CReportEngine : public IReportEngine {
 public:
  // Makes the session (CreateSessionObject), tells it the run through
  // IReportSessionSetup (a session without it fails with E_NOINTERFACE),
  // copies the engine's options (this object's IPropertyObject) into the
  // session's options part (its IPropertyObject), then hands it out.
  HRESULT CreateReportEngineSession(IPropertyObjectSet* selection, IUnknown* environment, uint32_t flags,
                                    IObjectFilter* filter, IEngineSession** out) override;

  // The engines' applicability test: S_OK when the environment serves a
  // job and the selection is none, empty, or holds only that job and
  // objects of it; S_FALSE otherwise. Sub id and flags are not looked at.
  HRESULT is_applicable(IPropertyObjectSet* selection, IUnknown* environment, int32_t sub_id, uint32_t flags);

 protected:
  virtual ~CReportEngine() = default;
  // A new session object with reference count 0; null when none could be
  // made.
  virtual IEngineSession* CreateSessionObject() = 0;
};

namespace kv::report {
// The job an environment works for, or null.
ComPtr<IPropertyObject> ProjectOfEnvironment(IUnknown* environment);
// The job an object belongs to: the top of its owner chain (property 50),
// the object itself when it has no owner.
ComPtr<IPropertyObject> ProjectOfObject(IPropertyObject* object);
// The job a run on `selection` works on: the first selected object's job,
// else (no selection, an empty one) the environment's.
ComPtr<IPropertyObject> ProjectOfRun(IPropertyObjectSet* selection, IUnknown* environment);
}  // namespace kv::report
