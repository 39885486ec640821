// The report command (Korvel.Report.1): sub-command 0 opens the report
// configuration dialog and saves the user reports afterwards; every user
// report of reports.yff is a sub-command (2, 3, ... after an empty entry 1)
// that runs that report on the selection as a report group session.
#pragma once

#include <vector>

#include "framework/module/com_object.h"
#include "framework/module/registry_update.h"
#include "platform/framework/commands/command.h"
#include "platform/framework/commands/korvel_categories.h"
#include "reports/command/report_ids.h"
#include "reports/command/user_reports.h"

// The smallest command id from 5201 to 5299 no report carries; 0 when all
// are taken.
int32_t FindFreeCommandId(const std::vector<TUserReport>& reports);

// Whether a report has something to run on the selection (may be null):
// with objects selected (not a folder first) every main item applies and
// some item does; otherwise a main item applies, or none fails and some
// item applies. Items whose engines carry no options do not count.
bool IsReportApplicable(const TUserReport& report, IUnknown* environment, IPropertyObjectSet* selection);

// Whether the selection counts as "folder or nothing": no first object, or
// a first object of the folder (job) class.
bool IsFolderOrNothing(IPropertyObjectSet* selection);

class TReportCommand : public CComObjectRoot,
                       public IEngineImpl,
                       public TPropertyObjectCommand,
                       public IKorvelToolsClassCategory,
                       public CComCoClass<TReportCommand> {
 public:
  TReportCommand();
  ~TReportCommand() override;

  KV_DECLARE_REGISTRY_RESOURCEID(kReportRegistryScript)
  KV_BEGIN_CATEGORY_MAP(TReportCommand)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelClass)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelCommand)
  KV_END_CATEGORY_MAP()

  HRESULT InternalQueryInterface(REFIID riid, void** ppv);

  // IEngine: the sub id is in the high 16 bits of the flags.
  HRESULT CreateEngineSession(IPropertyObjectSet* selection, IUnknown* environment, uint32_t flags,
                              IEngineSession** out) override;
  // IKorvelToolsClassCategory
  HRESULT EnumCategories(uint32_t index, CATID* out) override;
  HRESULT IsOfCategory(REFGUID catid) override;

  // Rebuilds the reports and the sub-commands from the reports file.
  void BuildSubCommands();
  const std::vector<TUserReport>& Reports() const { return reports_; }

  // 5200 for the configuration entry, 5201 for every other.
  uint32_t get_helpID(int32_t sub_id) override;
  // The configuration entry has the framework's picture; every report the
  // module's report picture, for a toolbar (kind 1), an item (kind 2) or
  // as it is stored.
  HBITMAP create_bitmap(int32_t kind, int32_t sub_id, const GUID* clsid) override;
  // Null GUID (no selection) and CLSID_Any.
  const GUID* const* GetApplicableClasses() override;

 protected:
  HRESULT is_applicable(IPropertyObjectSet* selection, IUnknown* environment, int32_t sub_id,
                        uint32_t flags) override;
  HRESULT execute(IPropertyObjectSet* selection, int32_t sub_id, uint32_t flags, IUnknown* environment,
                  IUnknown* parameters, IPropStorage* storage, IUnknown** result) override;
  HRESULT CanExecuteCmd(IPropertyObject* object, uint32_t flags, IUnknown* environment) override;

 private:
  HRESULT RunConfiguration(IPropertyObjectSet* selection, IUnknown* environment);
  HRESULT RunReport(size_t index, IPropertyObjectSet* selection, IUnknown* environment, IEngineSession** out);

  std::vector<TUserReport> reports_;
  IPropStorage* storage_ = nullptr;  // the storage of the run in progress only
};
