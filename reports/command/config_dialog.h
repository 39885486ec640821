// "Report Configuration": where the user makes, copies, renames and deletes
// the user reports, picks their items from the report engines the
// environment offers, orders them, sets each item's options, chooses the
// output format and runs a report at once. The dialog works on its own
// copies of the reports and gives them back to the caller's list when its
// window goes, whichever way it is closed; reports it does not list (they
// have items, none of which applies here) go back unchanged.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/dialogs/dialogs.h"
#include "platform/dialogs/image_list.h"
#include "platform/dialogs/properties_dialog.h"
#include "platform/framework/commands/reg_obj_information.h"
#include "platform/framework/engine_session.h"
#include "platform/framework/wrappers.h"
#include "reports/command/config_dialog_reports_list.h"
#include "reports/command/user_reports.h"

// What the dialog asks of the report command and the report session
// (the command passes its own operations). A rule left empty answers
// "applies"; without a session maker "Execute" does nothing.
struct TReportDialogRules {
  // Whether the report applies in the environment, to the selection (null:
  // none).
  std::function<bool(const TUserReport&, IUnknown* environment, IPropertyObjectSet* selection)> report_applies;
  // Whether the item applies in the environment, to the selection (null:
  // none).
  std::function<bool(const TReportItem&, IUnknown* environment, IPropertyObjectSet* selection)> item_applies;
  // A run of the report on the selection with the host's current filter
  // and no storage, as a session for the host to run.
  std::function<HRESULT(TUserReport&, IPropertyObjectSet* selection, IUnknown* environment,
                        IPropertyObjectCommand* command, IEngineSession** out)>
      make_session;
};

// The rules of the report command and its report session: IsReportApplicable,
// IsItemApplicable, and CreateReportSession with the host's current filter.
TReportDialogRules ReportCommandRules();

// Control ids of the dialog.
enum : int32_t {
  kIdTemplates = 1000,
  kIdItems = 1001,
  kIdAddItem = 1002,
  kIdRemoveItem = 1003,
  kIdOptions = 1005,
  kIdExecute = 1006,
  kIdDeleteReport = 1007,
  kIdReportsList = 1008,
  kIdCopyReport = 1009,
  kIdNewReport = 1012,
  kIdMoveUp = 1013,
  kIdMoveDown = 1014,
  kIdFormatHtml = 1015,
  kIdFormatWord = 1016,
  kIdFormatExcel = 1017,
};

// Settings of the host's options store.
inline constexpr const char* kReportDialogSizeKey = "Report Dialog\\Default Dialog Size";
inline constexpr const char* kDefaultReportFormatKey = "Default Report Format";
// At most this many reports are listed (their command ids 5201..5299).
inline constexpr int32_t kMaxListedReports = 99;

class CReportDialog : public CElementDialog {
 public:
  CReportDialog(HWND parent, IUnknown* environment, IPropertyObjectSet* selection,
                std::vector<TUserReport>* command_reports, IPropertyObjectCommand* command, TReportDialogRules rules);
  ~CReportDialog() override;

  // Takes the report among the working ones and lists it; answers its
  // entry, or -1 when it is not listed: null; at initialisation (`initial`)
  // a report with items that does not apply here (kept, unlisted; one
  // without items is listed); with 99 entries
  // listed (a message; a new report is dropped again, an initial one kept).
  int32_t AddReportToList(std::unique_ptr<TUserReport> report, bool initial);
  // A name like the suggestion that no other working report has (ignoring
  // case; `renamed` is the report being renamed, which may keep its own):
  // the suggestion cut to 259 bytes, else "%s (%d)" with 2, 3, ...
  // STRSAFE_E_INSUFFICIENT_BUFFER when such a name would be longer.
  HRESULT MakeUniqueReportName(const YString& suggestion, const TUserReport* renamed, YString* out) const;
  // Shows the selected report's items that apply here, in the report's
  // order, and its format.
  void FillItemsList();
  // The text naming an item: its options' "Name", else its engine's
  // command name.
  YString ItemLabel(IPropertyObjectCommand* engine) const;

  // The selected report, null when none is.
  TUserReport* SelectedReport() const;
  const std::vector<std::unique_ptr<TUserReport>>& WorkingReports() const { return working_; }
  CReportsListElem* ReportsList() const { return reports_list_; }
  CListBoxDialogElem* TemplatesList() const { return templates_; }
  CListBoxDialogElem* ItemsList() const { return items_; }
  CRButtonsDialogElem* FormatGroup() const { return format_; }

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int32_t id, int32_t code) override;
  std::optional<bool> IsControlEnabled(int32_t id) override;
  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override;

 private:
  void BuildElements();
  // The module's dialog picture as the window's small icon.
  void SetSmallIcon();
  void PlaceWindow();
  void ListTemplates();
  LRESULT OnReportsListNotify(NMHDR* hdr);
  void OnEndLabelEdit(const NMLVDISPINFO& info);
  void OnDeleteEntry(LPARAM data);
  void ShowNamingFailure(HRESULT hr);
  // The module set's registered-object information, null without one.
  ComPtr<IRegObjInformation> RegisteredObjects() const;
  bool ItemApplies(const TReportItem& item) const;
  // The properties dialog of an item's options, null when the engine has
  // none or the dialog would show nothing.
  std::unique_ptr<CPropertiesDialog> MakeOptionsDialog(IPropertyObjectCommand* engine);
  // Puts the text and data at the entry, keeping its selection.
  void ReplaceItemEntry(int32_t pos, const YString& text, uintptr_t data);
  int32_t ItemEntryOf(uintptr_t index) const;

  void OnNewReport();
  void OnDeleteReport();
  void OnCopyReport();
  void OnExecute();
  void OnAddItems();
  void OnRemoveItems();
  void OnMoveItems(bool up);
  void OnItemOptions();
  void OnFormat(int32_t format);
  void OnDestroy();

  ComPtr<IUnknown> environment_;
  ComPtr<IPropertyObjectSet> selection_;
  std::vector<TUserReport>* command_reports_;
  ComPtr<IPropertyObjectCommand> command_;
  TReportDialogRules rules_;
  std::vector<std::unique_ptr<TUserReport>> working_;
  // Set once the working reports hold the command's: before that a closing
  // window has nothing to give back (and must not empty the command's).
  bool holds_reports_ = false;
  std::vector<ComPtr<IPropertyObjectCommand>> templates_held_;
  HIMAGELIST images_ = nullptr;
  HICON small_icon_ = nullptr;  // the window's small icon, freed with the dialog

  CReportsListElem* reports_list_ = nullptr;
  CListBoxDialogElem* templates_ = nullptr;
  CListBoxDialogElem* items_ = nullptr;
  CRButtonsDialogElem* format_ = nullptr;
};

// Runs the dialog modally over `parent` on the command's reports, which it
// replaces when it closes; answers how the dialog ended.
int32_t RunReportConfigurationDialog(HWND parent, IUnknown* environment, IPropertyObjectSet* selection,
                                     std::vector<TUserReport>* reports, IPropertyObjectCommand* command,
                                     TReportDialogRules rules);

// The report command's way to the dialog (its TReportDialogRunner), with
// the command's rules: S_OK, or E_FAIL when the dialog could not be made
// (the reports are then as they were).
HRESULT RunReportConfiguration(HWND parent, IUnknown* environment, IPropertyObjectSet* selection,
                               std::vector<TUserReport>* reports, IPropertyObjectCommand* command);
// Makes RunReportConfiguration the report command's dialog; the module
// calls it when it starts.
void InstallReportConfigurationDialog();
