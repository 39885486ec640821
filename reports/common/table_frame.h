// The table report frame: the engine and the session every table report
// module (point summary, baseline, station observations, cut sheet) is made
// of, as templates over the module's classes. A module gives:
//
//   Options  TTableReportOptions<Options, N> with its factory (options.h)
//   Writer   a CReportXML made with (environment, options object)
//   Session  TTableReportSession<Session, Options, Writer> with
//              static constexpr std::array<uint16_t, K> kLeadingColumns;
//              static const CLSID& RowClass();
//              static constexpr const char* kRowElement, kStyleSheet;
//              static int32_t CompareRows(IPropertyObject*, IPropertyObject*);
//   Engine   TTableReportEngine<Engine, Options, Session> with its
//              registry script and object-map row
//
// A run (one item of a user report): the report group asks the engine for
// a session; the session's options are the item's; on the worker the
// session writes the table (MakeReportTable) and the report core turns it
// into the item file with the module's style sheet.
#pragma once

#include <array>
#include <new>

#include "framework/module/com_object.h"
#include "framework/module/object_map.h"
#include "framework/thread/engine_session_base.h"
#include "platform/framework/commands/command.h"
#include "platform/framework/commands/korvel_categories.h"
#include "platform/reportcore/report_engine.h"
#include "platform/reportcore/table_session.h"
#include "reports/common/table_frame_options.h"
#include "reports/common/table_frame_rows.h"

namespace table_frame {
// The table engines' command group: report items, not menu commands.
inline constexpr uint32_t kReportCommandGroup = 0x80;
}  // namespace table_frame

template <class Derived, class Options, class Writer>
class TTableReportSession : public CTableReportEngineSessionImp<CThread>, public Options {
 public:
  ~TTableReportSession() override { this->StopAndJoin(); }

  // No reference is taken here: the wrapper does that.
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (iid == IID_IUnknown) {
      *ppv = static_cast<IEngineSession*>(this);
    } else if (iid == IID_OF(IPropertyObject)) {
      *ppv = static_cast<IPropertyObject*>(static_cast<Options*>(this));
    } else {
      *ppv = this->ReportSessionInterface(iid);
    }
    return *ppv != nullptr ? S_OK : E_NOINTERFACE;
  }

 protected:
  HRESULT MakeReportTable() override {
    IPropertyObject* options = static_cast<IPropertyObject*>(static_cast<Options*>(this));
    const std::vector<uint16_t> columns =
        table_frame::ReadColumnList(options, Derived::kLeadingColumns, Options::kColumnSlots);
    const TComPropertyObjectSet objects = table_frame::OwnedObjectsOfClass(this->ReportProject(), Derived::RowClass());
    Writer writer(this->ReportEnvironment(), options);
    writer.SetFilter(this->ReportFilter());
    HRESULT hr = writer.RPTXML(Options::GetName(), columns, Derived::RowClass(), this->WorkingFile(0));
    if (hr != S_OK) return hr;
    TComPropertyObjectSet rows = objects.SortedCopy(&Derived::CompareRows);
    hr = writer.Unload(columns, Derived::kRowElement, rows.get(), this->WorkingFile(1));
    // A name the report shows otherwise than the job holds it is told.
    if (SUCCEEDED(hr)) writer.Lost().Tell(this->LogStream());
    return hr;
  }
  YString GetStyleSheetName() override { return Derived::kStyleSheet; }
};

template <class Derived, class Options, class Session>
class TTableReportEngine : public CReportEngine,
                           public TPropertyObjectCommand,
                           public IKorvelToolsClassCategory,
                           public Options {
 public:
  KV_BEGIN_CATEGORY_MAP(Derived)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelClass)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelReportFilter)
  KV_END_CATEGORY_MAP()

  // No reference is taken here: the wrapper does that.
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (iid == IID_IUnknown || iid == IID_OF(IPropertyObjectCommand)) {
      *ppv = static_cast<IPropertyObjectCommand*>(this);
    } else if (iid == IID_OF(IPictureSource)) {
      *ppv = static_cast<IPictureSource*>(this);
    } else if (iid == IID_OF(IReportEngine)) {
      *ppv = static_cast<IReportEngine*>(this);
    } else if (iid == IID_OF(IPropertyObject)) {
      *ppv = static_cast<IPropertyObject*>(static_cast<Options*>(this));
    } else if (iid == IID_OF(IKorvelToolsClassCategory)) {
      *ppv = static_cast<IKorvelToolsClassCategory*>(this);
    }
    return *ppv != nullptr ? S_OK : E_NOINTERFACE;
  }

  HRESULT EnumCategories(uint32_t index, CATID* out) override {
    return EnumImplementedCategory(GetCategoryMap(), index, out);
  }
  HRESULT IsOfCategory(REFGUID catid) override { return IsImplementedCategory(GetCategoryMap(), catid); }

 protected:
  // The command entry of the engine (its name and comment are the
  // module's strings 100 and 101): no shortcut, priority 1, the module's
  // help topic.
  void InitReportCommand(const YString& name, const YString& comment, uint16_t command_id, uint32_t help_id,
                         HINSTANCE instance) {
    TPropertyObjectCommand::Init(name, comment, table_frame::kReportCommandGroup, 0, command_id, 0, 0, 1, instance,
                                 GUID_NULL);
    SetHelpID(0, help_id);
  }

  // No selection, or the job: the report engines' classes.
  const GUID* const* GetApplicableClasses() override { return ReportEngineApplicableClasses(); }

  HRESULT is_applicable(IPropertyObjectSet* selection, IUnknown* environment, int32_t sub_id,
                        uint32_t flags) override {
    return CReportEngine::is_applicable(selection, environment, sub_id, flags);
  }

  IEngineSession* CreateSessionObject() override {
    // Made with count 0: the report core takes the first reference.
    auto* session = new (std::nothrow) CComObject<Session>();
    if (session == nullptr) return nullptr;
    if (FAILED(session->FinalConstruct())) {
      delete session;
      return nullptr;
    }
    return static_cast<IEngineSession*>(session);
  }
};
