/*
 * Lets the user edit a list of reports in a modal dialog, working on heap copies held in working_
 * and writing them back to the caller's vector when the window is destroyed. The reports list
 * carries a pointer to its report in each entry, and selecting an entry makes FillItemsList show
 * that report's items and format. Entries of the items list carry the index of the item within the
 * report, so methods that add, remove or move items must keep the vector and those indexes in
 * step. Button clicks and double clicks arrive through OnCommand, list notifications through
 * OnReportsListNotify, and IsControlEnabled answers which buttons are usable. The free functions
 * at the end bind the dialog to the report command's own rules and register it as that command's
 * dialog.
 */
#include "reports/command/config_dialog.h"

#include <algorithm>
#include <cstdio>

#include "framework/module/module_instance.h"
#include "framework/options/option_readers.h"
#include "framework/propobj/property_access.h"
#include "framework/strings/module_string.h"
#include "framework/text/rect_value.h"
#include "platform/com/service_provider.h"
#include "platform/framework/commands/korvel_categories.h"
#include "platform/framework/commands/reg_obj_information.h"
#include "platform/framework/options_store.h"
#include "platform/framework/stored_value.h"
#include "platform/gdi/bitmap_resources.h"
#include "platform/host/current_filter.h"
#include "platform/host/host_calls.h"
#include "platform/host/host_environment.h"
#include "platform/objcore/error_reporter.h"
#include "platform/text/letter_case.h"
#include "platform/text/utf8_letters.h"
#include "platform/ui/messages.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"
#include "reports/command/report_command.h"
#include "reports/command/report_dialog_hook.h"
#include "reports/command/report_session.h"

namespace {

// The module's texts.
enum : uint32_t {
  kStrClose = 102,
  kStrOptions = 103,
  kStrExecute = 104,
  kStrReports = 105,
  kStrDeleteReport = 106,
  kStrCopyReport = 107,
  kStrNewReport = 108,
  kStrTemplates = 109,
  kStrItems = 110,
  kStrUserReport = 113,
  kStrMoveUp = 116,
  kStrMoveDown = 117,
  kStrHtml = 119,
  kStrWord = 120,
  kStrExcel = 121,
  kStrReportFormat = 122,
  kStrRemove = 123,
  kStrTooManyReports = 124,
  kStrAddingReport = 125,
  kStrNameTooLong = 126,
  kStrReportName = 127,
  kStrCaption = 128,
};

constexpr uint32_t kReportsBitmap = 5200;
constexpr uint32_t kDialogIconBitmap = 200;
// The pictures' background, shown through wherever they are drawn.
constexpr COLORREF kPictureMask = 0xC0C0C0;
constexpr DWORD kListBoxStyle = 0x00A00003;  // LBS_NOTIFY | LBS_SORT | WS_VSCROLL | WS_BORDER
// The items keep the report's order, the one the report prints them in and
// the moves change: a sorted list would show another order than the moves
// work on.
constexpr DWORD kItemsListStyle = kListBoxStyle & ~DWORD{0x0002};  // without LBS_SORT
// A name is kept in a buffer of 260 characters with its terminator.
constexpr size_t kNameBuffer = 260;
// Win32 error 122 (0x7A) wrapped as an HRESULT. MakeUniqueReportName returns it and
// ShowNamingFailure tests for it, so the two must use the same value.
constexpr HRESULT STRSAFE_E_INSUFFICIENT_BUFFER = MakeHResult(0x8007007Au);
// The tab element shows its page tabs only for more than one page.
constexpr uint32_t kShowTabsFlag = 256;

// Button flags: whether the button closes the dialog, whether it is a
// button the dialog's own keys reach.
constexpr uint32_t ButtonFlags(bool first, bool second) { return (first ? 1u : 0u) | (second ? 2u : 0u); }

// The text cut to fit the buffer, never inside a letter.
std::string CutToBuffer(std::string_view text) { return std::string(kv::text::CutToBytes(text, kNameBuffer - 1)); }

// Answers null both for a null engine and for one that does not offer IPropertyObject, so callers
// need only test the result.
ComPtr<IPropertyObject> OptionsOf(IUnknown* engine) {
  ComPtr<IPropertyObject> object;
  if (engine != nullptr) engine->QueryInterface(IID_OF(IPropertyObject), object.AsVoidOut());
  return object;
}

// A new engine of the class holding the source's option values, when both
// carry options; null when the class cannot be made here.
ComPtr<IPropertyObjectCommand> NewEngineLike(REFCLSID class_id, IUnknown* source) {
  ComPtr<IPropertyObjectCommand> engine;
  if (FAILED(CreateReportEngineObject(class_id, &engine)) || !engine) return nullptr;
  // Option values are copied only if both engines expose them; otherwise the new engine is still
  // returned, just as it was created.
  ComPtr<IPropertyObject> from = OptionsOf(source), to = OptionsOf(engine.Get());
  if (from && to) from->CopyObject(to.Get(), 0, nullptr);
  return engine;
}

// The module's bitmap cut into square pictures of `size` pixels, its
// background made transparent; null without the bitmap.
HIMAGELIST MaskedPictures(HINSTANCE module, uint32_t bitmap_id, int32_t size) {
  HBITMAP bitmap = LoadBitmap(module, bitmap_id);
  if (bitmap == nullptr) return nullptr;
  HIMAGELIST list = ImageList_Create(size, size, ILC_COLOR24 | ILC_MASK, 1, 1);
  // ImageList_AddMasked copies the pixels and answers -1 on failure. The bitmap can therefore be
  // deleted below in either case, while a list that got no picture is destroyed here. A list that
  // is returned belongs to the caller.
  if (list != nullptr && ImageList_AddMasked(list, bitmap, kPictureMask) < 0) {
    ImageList_Destroy(list);
    list = nullptr;
  }
  DeleteObject(bitmap);
  return list;
}

}  // namespace

// The caller's vector is kept as a plain pointer and written through in OnDestroy, so it must
// outlive the window. Only the element tree is built here; pictures, templates and reports wait
// for OnInitDialog, when there is a window to put them in.
CReportDialog::CReportDialog(HWND parent, IUnknown* environment, IPropertyObjectSet* selection,
                             std::vector<TUserReport>* command_reports, IPropertyObjectCommand* command,
                             TReportDialogRules rules)
    : CElementDialog(parent, LoadModuleString(kStrCaption), GetModuleInstance(), true, 2000),
      environment_(environment),
      selection_(selection),
      command_reports_(command_reports),
      command_(command),
      rules_(std::move(rules)) {
  BuildElements();
}

CReportDialog::~CReportDialog() {
  // The window has to go while this object is still a CReportDialog: WM_DESTROY must reach this
  // class's WindowProc for the reports to be given back, and the members OnDestroy reads must
  // still be alive. The pictures and the icon are released only after the window that uses them.
  DestroyWindow();
  if (images_ != nullptr) ImageList_Destroy(images_);
  if (small_icon_ != nullptr) DestroyIcon(small_icon_);
}

// Builds three stacked parts, the reports, the items and the format group, with the Close button
// below. The lists and the format group are also kept in members, as plain pointers this class
// never deletes, because the handlers need them later.
void CReportDialog::BuildElements() {
  const HINSTANCE instance = GetModule();
  // A label is no control: it takes no control id (1 is the Close button's).
  auto label = [instance](uint32_t text) { return new CStaticDialogElem(LoadModuleString(text), 0, 32, instance); };
  auto button = [instance](const YString& text, int32_t id, bool first, bool second) {
    return new CButtonDialogElem(text, id, ButtonFlags(first, second), instance);
  };

  auto* reports_part = new CContainerDialogElem("", -1, 0x300, 3, instance);
  reports_part->SetRowsCount(3);
  // The list's row gets the whole share, the label and button rows none. The four buttons of the
  // last row split its width at 0.25 each.
  for (auto [row, share] : {std::pair{0, 0.0}, {1, 1.0}, {2, 0.0}}) reports_part->SetRowPerCent(row, share);
  reports_part->AddItem(label(kStrReports), 0, 1.0, true);
  // The element calls back into this dialog for its notifications, which is how selecting,
  // renaming and deleting entries reach the reports.
  reports_list_ = new CReportsListElem([this](NMHDR* hdr) { return OnReportsListNotify(hdr); },
                                       LoadModuleString(kStrReports), CSize{100, 100}, CSize{320, 200},
                                       kIdReportsList, instance);
  reports_part->AddItem(reports_list_, 1, 1.0, true);
  reports_part->AddItem(button(LoadModuleString(kStrNewReport), kIdNewReport, false, true), 2, 0.25, true);
  reports_part->AddItem(button(LoadModuleString(kStrDeleteReport), kIdDeleteReport, false, false), 2, 0.25, true);
  reports_part->AddItem(button(LoadModuleString(kStrCopyReport), kIdCopyReport, false, false), 2, 0.25, true);
  reports_part->AddItem(button(LoadModuleString(kStrExecute), kIdExecute, false, true), 2, 0.25, true);

  auto* items_part = new CContainerDialogElem("", -1, 0x100, 4, instance);
  items_part->SetRowsCount(4);
  for (auto [row, share] : {std::pair{0, 0.4}, {1, 0.2}, {2, 0.4}, {3, 0.0}}) items_part->SetRowPerCent(row, share);
  templates_ = new CListBoxDialogElem("", kIdTemplates, 10, 1, kListBoxStyle, instance);
  // The two lists attach different data to their entries: a template entry holds an engine
  // pointer, an item entry an index into the selected report's items. Code reading one must not
  // treat it as the other.
  items_ = new CListBoxDialogElem("", kIdItems, 10, 1, kItemsListStyle, instance);
  items_part->AddItem(label(kStrTemplates), 0, 0.0, true);
  items_part->AddItem(templates_, 0, 1.0, true);
  items_part->AddItem(button(">>", kIdAddItem, false, true), 1, 1.0, true);
  items_part->AddItem(label(kStrItems), 2, 0.0, true);
  items_part->AddItem(items_, 2, 1.0, true);
  items_part->AddItem(button(LoadModuleString(kStrMoveUp), kIdMoveUp, false, true), 3, 0.25, true);
  items_part->AddItem(button(LoadModuleString(kStrMoveDown), kIdMoveDown, false, true), 3, 0.25, true);
  items_part->AddItem(button(LoadModuleString(kStrRemove), kIdRemoveItem, false, true), 3, 0.25, true);
  items_part->AddItem(button(LoadModuleString(kStrOptions), kIdOptions, false, true), 3, 0.25, true);

  format_ = new CRButtonsDialogElem(LoadModuleString(kStrReportFormat), -1, 1, instance);
  format_->AddButton(LoadModuleString(kStrHtml), kIdFormatHtml);
  format_->AddButton(LoadModuleString(kStrWord), kIdFormatWord);
  format_->AddButton(LoadModuleString(kStrExcel), kIdFormatExcel);

  CContainerDialogElem& root = GetRoot();
  root.SetRowsCount(4);
  for (auto [row, share] : {std::pair{0, 0.5}, {1, 0.5}, {2, 0.0}}) root.SetRowPerCent(row, share);
  AddItem(reports_part, 0, 1.0, true);
  AddItem(items_part, 1, 1.0, true);
  AddItem(format_, 2, 1.0, true);
  // Close uses IDOK, for which OnCommand has no case of its own, so the click goes on to the base
  // class.
  AddItem(button(LoadModuleString(kStrClose), IDOK, true, true), 3, 1.0, true);
}

// Fills the window in a fixed order: pictures before entries that show them, templates, then
// copies of the caller's reports. Listing a report selects it, so FillItemsList already runs
// during this step and needs its controls to exist.
bool CReportDialog::OnInitDialog() {
  if (!CElementDialog::OnInitDialog()) return false;
  SetSmallIcon();
  PlaceWindow();
  images_ = MaskedPictures(GetModule(), kReportsBitmap, 16);
  if (images_ != nullptr) reports_list_->List().SetImageList(images_, LVSIL_SMALL);
  // Nothing can be added or removed until a report is selected; FillItemsList enables these four
  // again when it finds one.
  for (CDialogElement* elem : std::initializer_list<CDialogElement*>{
           templates_, items_, GetRoot().FindElementById(kIdAddItem), GetRoot().FindElementById(kIdRemoveItem)})
    elem->EnableElem(false);
  ListTemplates();
  for (const TUserReport& report : *command_reports_)
    AddReportToList(std::make_unique<TUserReport>(report), true);
  // Set only after every report has been copied. If the window were destroyed earlier with the
  // flag set, OnDestroy would replace the caller's list with a partial one.
  holds_reports_ = true;
  if (reports_list_->List().GetItemCount() > 0) {
    // Each added report took the selection as it was listed, so the last one has it now; the
    // dialog is to open on the first.
    reports_list_->SelectEntry(0);
    SetFocus(reports_list_->List().GetSafeHwnd());
  }
  return true;
}

void CReportDialog::SetSmallIcon() {
  HIMAGELIST pictures = MaskedPictures(GetModule(), kDialogIconBitmap, GetSystemMetrics(SM_CXSMICON));
  if (pictures == nullptr) return;
  // The icon made here is a separate object, so the picture list can be destroyed right after it.
  // The icon itself must be freed with DestroyIcon.
  HICON icon = ImageList_GetIcon(pictures, 0, ILD_NORMAL);
  ImageList_Destroy(pictures);
  if (icon == nullptr) return;
  auto before = reinterpret_cast<HICON>(
      SendMessage(GetSafeHwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
  // WM_SETICON hands back the icon the window used before, which the window does not free itself.
  // On a repeated call that may be the very icon in small_icon_, so the next line compares the
  // handles to avoid destroying one twice.
  if (before != nullptr) DestroyIcon(before);
  if (small_icon_ != nullptr && small_icon_ != before) DestroyIcon(small_icon_);
  small_icon_ = icon;
}

// The stored size, centred over the parent when it has no place of its
// own or lies off the screens, and always on the screen. With nothing
// stored the dialog takes 400 by 400 centred, the size it is made for.
void CReportDialog::PlaceWindow() {
  CRect rect = ReadRectProperty(environment_.Get(), kReportDialogSizeKey, 0, 0, 400, 400, CLSID_Options);
  if (rect.IsRectEmpty()) rect = CRect(0, 0, 400, 400);
  // A corner at exactly (0, 0) counts as having no place, which is also what the 400 by 400
  // default has. A stored size is still used, only its position is recomputed.
  if ((rect.left == 0 && rect.top == 0) || !KVIsWindowRectVisible(rect)) {
    CRect over = kvui::GetScreenRect();
    if (HWND parent = GetParentWindow(); parent != nullptr && IsWindow(parent)) {
      GetWindowRect(parent, &over);
      CPoint origin;
      ClientToScreen(GetParent(parent), &origin);
      if (GetParent(parent) != nullptr) over = CRect(over.left + origin.x, over.top + origin.y, over.right + origin.x,
                                                     over.bottom + origin.y);
    }
    const int32_t width = rect.Width(), height = rect.Height();
    // Half the spare room goes on each side. Over an area from 100 to 1100 a dialog 400 wide
    // starts at 100 + (1000 - 400) / 2 = 400. A dialog larger than the area gets a negative
    // offset, which the fitting below then has to correct.
    const int32_t left = over.left + (over.Width() - width) / 2;
    const int32_t top = over.top + (over.Height() - height) / 2;
    rect = CRect(left, top, left + width, top + height);
  }
  KVFitRectToScreen(rect);
  // SWP_NOZORDER makes the null insert-after handle ignored, and SWP_HIDEWINDOW keeps the window
  // hidden while it is placed.
  SetWindowPos(GetSafeHwnd(), nullptr, rect.left, rect.top, rect.Width(), rect.Height(), SWP_NOZORDER | SWP_HIDEWINDOW);
}

// Offers the report engines the environment enumerates. Objects that are not commands are skipped,
// and a failed enumeration leaves the list empty without stopping the dialog.
void CReportDialog::ListTemplates() {
  IUnknownIterator* it = nullptr;
  if (FAILED(KVCoEnumObjectsOfCAT(environment_.Get(), CATID_KorvelReportFilter, false, &it)) || it == nullptr) return;
  std::unique_ptr<IUnknownIterator> owned(it);
  for (; owned->valid(); ++(*owned)) {
    IUnknown* object = owned->current();
    ComPtr<IPropertyObjectCommand> command;
    if (object == nullptr || FAILED(object->QueryInterface(IID_OF(IPropertyObjectCommand), command.AsVoidOut())) ||
        !command)
      continue;
    YString name;
    command->get_Name(0, environment_.Get(), &name);
    // The entry holds a bare pointer without a reference, so templates_held_ keeps the object
    // alive for as long as the dialog exists. The move has to come after this line, since it
    // empties `command`.
    templates_->AddString(name, reinterpret_cast<uintptr_t>(command.Get()));
    templates_held_.push_back(std::move(command));
  }
}

int32_t CReportDialog::AddReportToList(std::unique_ptr<TUserReport> report, bool initial) {
  if (!report) return -1;
  // The entry will carry this address. It stays valid while working_ grows, because the vector
  // moves only the owning pointers and not the reports they point to.
  TUserReport* added = report.get();
  working_.push_back(std::move(report));
  // A report without items (one closed before its first) applies nowhere,
  // yet it is the user's, on the menu under its name: it is listed so that
  // it can be given items or deleted.
  if (initial && !added->items.empty() && rules_.report_applies &&
      !rules_.report_applies(*added, environment_.Get(), nullptr))
    return -1;
  CReportsListWindow& list = reports_list_->List();
  // With 99 entries listed, one more is refused. A report from the caller stays in working_ so
  // that it is given back on closing, while one just made by the user is taken out again.
  if (list.GetItemCount() >= kMaxListedReports) {
    MessageBox(GetSafeHwnd(), LoadModuleString(kStrTooManyReports).c_str(), LoadModuleString(kStrAddingReport).c_str(),
               MB_OK | MB_ICONWARNING);
    if (!initial) working_.pop_back();
    return -1;
  }
  const int32_t index = list.InsertItem(list.GetItemCount(), added->name, 0, reinterpret_cast<LPARAM>(added));
  // Selecting the entry raises LVN_ITEMCHANGED, which is what fills the items list for the new
  // report.
  reports_list_->SelectEntry(index);
  return index;
}

// Compares against every working report, including those that are not listed, so a hidden report
// can also cause a number to be added. On failure `out` is left untouched.
HRESULT CReportDialog::MakeUniqueReportName(const YString& suggestion, const TUserReport* renamed,
                                            YString* out) const {
  const std::string base = CutToBuffer(suggestion);
  auto taken = [&](std::string_view name) {
    return std::any_of(working_.begin(), working_.end(), [&](const std::unique_ptr<TUserReport>& r) {
      // Unique whatever the case of the letters, in every script: the key
      // file tells names apart by more than that (ASCII case alone).
      return r.get() != renamed && kv::text::SameLettersBlind(r->name, name);
    });
  };
  std::string name = base;
  // The number is put after the original base each time, not after the last attempt: with "sales"
  // and "Sales (2)" present, "Sales" becomes "Sales (3)". A suggestion that already ends in a
  // number is not taken apart, so copying "Sales (2)" gives "Sales (2) (2)".
  for (int32_t counter = 2; taken(name); ++counter) {
    char buffer[kNameBuffer];
    const int written = std::snprintf(buffer, sizeof buffer, "%s (%d)", base.c_str(), counter);
    // snprintf answers the length it needed, even when it had to cut. A base of 255 bytes with "
    // (2)" makes 259 and fits with its terminator; one of 256 makes 260 and is refused rather than
    // shortened, as a cut name might no longer be unique.
    if (written < 0 || static_cast<size_t>(written) >= sizeof buffer) return STRSAFE_E_INSUFFICIENT_BUFFER;
    name = buffer;
  }
  *out = name;
  return S_OK;
}

void CReportDialog::ShowNamingFailure(HRESULT hr) {
  if (hr == STRSAFE_E_INSUFFICIENT_BUFFER) {
    MessageBox(GetSafeHwnd(), LoadModuleString(kStrNameTooLong).c_str(), LoadModuleString(kStrReportName).c_str(),
               MB_OK | MB_ICONWARNING);
  } else {
    TErrorReporter::ErrorMessageBox(hr, GetSafeHwnd(), "", "", "");
  }
}

TUserReport* CReportDialog::SelectedReport() const {
  const int32_t entry = reports_list_->GetSelectedEntry();
  // The pointer is owned by working_ and is valid only until the entry is deleted, so it must not
  // be kept across a deletion.
  return entry < 0 ? nullptr : reinterpret_cast<TUserReport*>(reports_list_->List().GetItemData(entry));
}

bool CReportDialog::ItemApplies(const TReportItem& item) const {
  // Opaque items are ruled out before any rule is asked. They get no entry when the list is filled
  // but stay in the report.
  if (item.IsOpaque()) return false;
  return !rules_.item_applies || rules_.item_applies(item, environment_.Get(), nullptr);
}

YString CReportDialog::ItemLabel(IPropertyObjectCommand* engine) const {
  if (engine == nullptr) return {};
  if (ComPtr<IPropertyObject> options = OptionsOf(engine)) {
    // Property 1 of the options is the item's own name. An empty one falls through to the engine's
    // command name.
    YString name = GetPropertyString(options.Get(), 1);
    if (!name.empty()) return name;
  }
  YString name;
  engine->get_Name(0, environment_.Get(), &name);
  return name;
}

// Rebuilds the list from the selected report; without one the list is simply left empty. It runs
// after each change of selection, so it must not alter the report.
void CReportDialog::FillItemsList() {
  items_->ResetContent();
  TUserReport* report = SelectedReport();
  if (report == nullptr) return;
  // The entry's data is the index in the report, not the row. With three items of which the second
  // does not apply, the two entries carry 0 and 2, and other methods must go through this number
  // to reach the right item.
  for (size_t i = 0; i < report->items.size(); ++i)
    if (ItemApplies(report->items[i])) items_->AddString(ItemLabel(report->items[i].engine.Get()), i);
  switch (report->output_format) {
    case 0:
      format_->CheckButton(kIdFormatHtml);
      break;
    // Formats 1 and 2 are both shown as Word, and a value without a case checks no button.
    case 1:
    case 2:
      format_->CheckButton(kIdFormatWord);
      break;
    case 4:
      format_->CheckButton(kIdFormatExcel);
      break;
    default:
      break;
  }
  for (int32_t id : {kIdTemplates, kIdItems, kIdAddItem, kIdRemoveItem}) GetRoot().FindElementById(id)->EnableElem(true);
}

LRESULT CReportDialog::OnReportsListNotify(NMHDR* hdr) {
  switch (hdr->code) {
    case LVN_ITEMCHANGED: {
      const auto* info = reinterpret_cast<const NMLISTVIEW*>(hdr);
      // The exclusive or keeps only the state bits that changed. Going from focused (1) to focused
      // and selected (3) leaves 2, the selected bit, and refills the list; going from 2 to 3
      // changes only the focus and is ignored.
      if ((info->uChanged & LVIF_STATE) != 0 && ((info->uOldState ^ info->uNewState) & LVIS_SELECTED) != 0)
        FillItemsList();
      return 0;
    }
    case LVN_ITEMACTIVATE:
      // Activating an entry, by double click or Enter, runs its report just as the Execute button
      // does.
      OnExecute();
      return 0;
    case LVN_ENDLABELEDIT:
      OnEndLabelEdit(*reinterpret_cast<const NMLVDISPINFO*>(hdr));
      return 0;  // the entry shows the name the report took, set here
    case LVN_DELETEITEM:
      OnDeleteEntry(reinterpret_cast<const NMLISTVIEW*>(hdr)->lParam);
      return 0;
    default:
      return 0;
  }
}

void CReportDialog::OnEndLabelEdit(const NMLVDISPINFO& info) {
  // The control passes a null text when the edit is cancelled. In that case, and for an empty
  // text, the report keeps its name.
  if (info.item.pszText == nullptr || *info.item.pszText == '\0') return;
  auto* report = reinterpret_cast<TUserReport*>(info.item.lParam);
  YString name;
  // The report being renamed is left out of the comparison, so confirming its name unchanged, or
  // changing only the case of its letters, adds no number.
  if (const HRESULT hr = MakeUniqueReportName(info.item.pszText, report, &name); hr != S_OK) {
    ShowNamingFailure(hr);
    return;
  }
  report->name = name;
  reports_list_->List().SetItemText(info.item.iItem, 0, name);
}

// The one place where a listed report is dropped from working_, and with that freed. It runs when
// the list deletes an entry, so pointers taken from that entry are dead afterwards.
void CReportDialog::OnDeleteEntry(LPARAM data) {
  auto* report = reinterpret_cast<TUserReport*>(data);
  std::erase_if(working_, [report](const std::unique_ptr<TUserReport>& r) { return r.get() == report; });
}

ComPtr<IRegObjInformation> CReportDialog::RegisteredObjects() const {
  ComPtr<IServiceProvider> services;
  ComPtr<IRegObjInformation> info;
  if (environment_ &&
      SUCCEEDED(environment_->QueryInterface(IID_OF(IServiceProvider), services.AsVoidOut())) && services)
    services->QueryService(CATID_KorvelDefaultModuleSet, IID_OF(IRegObjInformation), info.AsVoidOut());
  return info;
}

// Creates an empty report under a free name and opens its label for editing at once. If the user
// cancels the edit, OnEndLabelEdit changes nothing and the generated name stands.
void CReportDialog::OnNewReport() {
  items_->ResetContent();
  YString name;
  if (const HRESULT hr = MakeUniqueReportName(LoadModuleString(kStrUserReport), nullptr, &name); hr != S_OK) {
    ShowNamingFailure(hr);
    return;
  }
  auto report = std::make_unique<TUserReport>();
  report->name = name;
  const int32_t entry = AddReportToList(std::move(report), false);
  if (entry < 0) return;
  SetFocus(reports_list_->List().GetSafeHwnd());
  reports_list_->List().EditLabel(entry);
}

void CReportDialog::OnDeleteReport() {
  const int32_t entry = reports_list_->GetSelectedEntry();
  if (entry < 0) return;
  // Deleting the entry raises LVN_DELETEITEM, through which OnDeleteEntry frees the report; this
  // method must not free it as well. The refill then shows whichever report is selected now, or
  // nothing.
  reports_list_->List().DeleteItem(entry);
  FillItemsList();
}

void CReportDialog::OnCopyReport() {
  TUserReport* source = SelectedReport();
  if (source == nullptr || !RegisteredObjects()) return;
  YString name;
  if (const HRESULT hr = MakeUniqueReportName(source->name, nullptr, &name); hr != S_OK) {
    ShowNamingFailure(hr);
    return;
  }
  auto copy = std::make_unique<TUserReport>();
  copy->name = name;
  for (const TReportItem& item : source->items) {
    // Each copied item gets an engine of its own holding the same option values, so editing the
    // copy's options leaves the source alone. An item whose engine cannot be made is left out of
    // the copy.
    ComPtr<IPropertyObjectCommand> engine = NewEngineLike(item.class_id, item.engine.Get());
    if (!engine) continue;
    TReportItem copied;
    copied.engine = std::move(engine);
    copied.class_id = item.class_id;
    copy->items.push_back(std::move(copied));
  }
  const int32_t entry = AddReportToList(std::move(copy), false);
  if (entry < 0) return;
  SetFocus(reports_list_->List().GetSafeHwnd());
  reports_list_->List().EditLabel(entry);
}

// Also reached by activating a list entry, which does not depend on the Execute button being
// enabled, so the selection is checked here again. It runs the working copy, including changes not
// yet given back, and the dialog stays open.
void CReportDialog::OnExecute() {
  TUserReport* report = SelectedReport();
  if (report == nullptr || !rules_.make_session) return;
  ComPtr<IEngineSession> session;
  if (FAILED(rules_.make_session(*report, selection_.Get(), environment_.Get(), command_.Get(), &session)) ||
      !session)
    return;
  KVCoAccomodateCommandResult(environment_.Get(), session.Get(), nullptr, 0, selection_.Get(), nullptr, 0, false,
                              nullptr);
}

void CReportDialog::OnAddItems() {
  ComPtr<IRegObjInformation> info = RegisteredObjects();
  TUserReport* report = SelectedReport();
  if (!info || report == nullptr) return;
  for (int32_t entry : templates_->GetSelItems()) {
    auto* template_object = reinterpret_cast<IPropertyObjectCommand*>(templates_->GetItemData(entry));
    CLSID class_id{};
    // The template is only a model: its class id is looked up so that a fresh engine can be made
    // from it, and the same template can be added many times. A template whose class is not found
    // is skipped and the rest are still added.
    if (FAILED(info->GetObjectClassId(template_object, &class_id))) continue;
    ComPtr<IPropertyObjectCommand> engine = NewEngineLike(class_id, template_object);
    if (!engine) continue;
    TReportItem item;
    item.engine = engine;
    item.class_id = class_id;
    report->items.push_back(std::move(item));
    // The new item is last in the report, so its index is the size less one: added to three items,
    // it gets 3.
    items_->AddString(ItemLabel(engine.Get()), report->items.size() - 1);
  }
}

void CReportDialog::OnRemoveItems() {
  TUserReport* report = SelectedReport();
  if (report == nullptr) return;
  // Goes from the bottom up, so that deleting an entry does not shift the positions still to be
  // visited.
  for (int32_t pos = items_->GetCount() - 1; pos >= 0; --pos) {
    if (!items_->GetSel(pos)) continue;
    // The data is read first because it goes with the entry. With entries carrying 0, 2 and 3,
    // removing the middle one erases item 2 of the report, and the loop below turns the 3 into 2
    // so that it still names the same item.
    const uintptr_t removed = items_->GetItemData(pos);
    items_->DeleteString(pos);
    if (removed < report->items.size()) report->items.erase(report->items.begin() + static_cast<ptrdiff_t>(removed));
    // The entries after it in the report move up one.
    for (int32_t other = 0; other < items_->GetCount(); ++other)
      if (const uintptr_t index = items_->GetItemData(other); index > removed) items_->SetItemData(other, index - 1);
    // The entry that slid into the gap is selected. The loop is already past this position, so it
    // is not removed in its turn; after the bottom entry nothing is left to select here.
    if (pos < items_->GetCount()) items_->SetSel(pos, true);
  }
}

// Finds the row showing the item with this index. LB_ERR means the item has no entry.
int32_t CReportDialog::ItemEntryOf(uintptr_t index) const {
  for (int32_t pos = 0; pos < items_->GetCount(); ++pos)
    if (items_->GetItemData(pos) == index) return pos;
  return LB_ERR;
}

// A list box cannot change an entry's text in place, so the entry is deleted and inserted again at
// the same position. The selection is lost with the deletion and must therefore be read before it.
void CReportDialog::ReplaceItemEntry(int32_t pos, const YString& text, uintptr_t data) {
  const bool selected = items_->GetSel(pos);
  items_->DeleteString(pos);
  items_->InsertString(pos, text, data);
  if (selected) items_->SetSel(pos, true);
}

void CReportDialog::OnMoveItems(bool up) {
  TUserReport* report = SelectedReport();
  if (report == nullptr) return;
  const int32_t count = items_->GetCount();
  std::vector<int32_t> entries;
  // Positions are collected nearest the target edge first, and an entry already at that edge is
  // left out. Moving B and C up in A, B, C gives B, A, C and then B, C, A; in the opposite order C
  // would swap with B instead of following it.
  if (up) {
    for (int32_t pos = 1; pos < count; ++pos)
      if (items_->GetSel(pos)) entries.push_back(pos);
  } else {
    for (int32_t pos = count - 2; pos >= 0; --pos)
      if (items_->GetSel(pos)) entries.push_back(pos);
  }
  for (int32_t pos : entries) {
    const uintptr_t index = items_->GetItemData(pos);
    if (index >= report->items.size()) continue;
    // The nearest item that is shown; hidden ones are stepped over.
    std::optional<size_t> other;
    if (up) {
      // The index is unsigned, so it is tested before it is lowered: at 0 the loop does not run at
      // all instead of wrapping round.
      for (size_t j = index; j-- > 0;)
        if (ItemApplies(report->items[j])) {
          other = j;
          break;
        }
    } else {
      for (size_t j = index + 1; j < report->items.size(); ++j)
        if (ItemApplies(report->items[j])) {
          other = j;
          break;
        }
    }
    const int32_t other_pos = other ? ItemEntryOf(*other) : LB_ERR;
    if (other_pos == LB_ERR) continue;
    // Only the two shown items trade places, whatever lies between them. In X, hidden, Y, moving Y
    // up gives Y, hidden, X, and the hidden item keeps index 1.
    std::swap(report->items[index], report->items[*other]);
    // The moved entry takes the other's place and index, and the other
    // entry its own.
    const YString moved_text = items_->GetText(pos), other_text = items_->GetText(other_pos);
    ReplaceItemEntry(pos, other_text, index);
    ReplaceItemEntry(other_pos, moved_text, *other);
    // The selection follows the moved item, so pressing the button again moves the same one. A
    // single-selection list drops the old selection by itself; only a multiple-selection one must
    // have it cleared.
    items_->SetSel(other_pos, true);
    if (!items_->IsMultipleSelection()) continue;
    items_->SetSel(pos, false);
  }
}

// Besides OnItemOptions, IsControlEnabled calls this merely to learn whether there would be
// anything to show, and discards the result. Building the dialog must therefore not change the
// options.
std::unique_ptr<CPropertiesDialog> CReportDialog::MakeOptionsDialog(IPropertyObjectCommand* engine) {
  ComPtr<IPropertyObject> options = OptionsOf(engine);
  if (!options) return nullptr;
  TComPropertyObjectSet set = TComPropertyObjectSet::NewObj(1, false);
  set.insert(options.Get(), true);
  std::unique_ptr<CElementDialog> dialog(CreatePropertiesDialog(GetSafeHwnd(), LoadModuleString(kStrOptions),
                                                                set.get(), environment_.Get(), false, 0, 0, nullptr));
  auto* properties = dynamic_cast<CPropertiesDialog*>(dialog.get());
  if (properties == nullptr || properties->GetPages().empty()) return nullptr;
  // Ownership passes from the base pointer to the derived one. The release comes only after the
  // checks, so on the early return above the dialog is still deleted.
  dialog.release();
  return std::unique_ptr<CPropertiesDialog>(properties);
}

void CReportDialog::OnItemOptions() {
  TUserReport* report = SelectedReport();
  if (report == nullptr) return;
  const std::vector<int32_t> selected = items_->GetSelItems();
  if (selected.empty()) return;
  // With several entries selected, only the first one's options are edited.
  const int32_t pos = selected.front();
  const uintptr_t index = items_->GetItemData(pos);
  if (index >= report->items.size()) return;
  IPropertyObjectCommand* engine = report->items[index].engine.Get();
  std::unique_ptr<CPropertiesDialog> dialog = MakeOptionsDialog(engine);
  if (dialog) {
    // The pages show their tabs only when there is more than one.
    dialog->GetRoot().SetElemFlag(kShowTabsFlag, dialog->GetPages().size() > 1);
    dialog->DoModal();
    dialog.reset();
  }
  // The label may come from a name edited in the dialog, so it is read again however the dialog
  // ended, and also when no dialog could be made.
  ReplaceItemEntry(pos, ItemLabel(engine), index);
}

// The choice becomes the stored default even when no report is selected; a selected report takes
// it as well.
void CReportDialog::OnFormat(int32_t format) {
  WriteProperty(environment_.Get(), kDefaultReportFormatKey,
                TStoredBinValue::Of<uint8_t>(kBinUnsigned, static_cast<uint8_t>(format)), CLSID_Options);
  if (TUserReport* report = SelectedReport()) report->output_format = format;
}

bool CReportDialog::OnCommand(int32_t id, int32_t code) {
  // Double clicks are handled before the test for BN_CLICKED, which turns every other notification
  // code away. They do not pass through the buttons, so OnAddItems and OnItemOptions check the
  // selection themselves.
  if (code == LBN_DBLCLK && id == kIdTemplates) {
    OnAddItems();
    return true;
  }
  if (code == LBN_DBLCLK && id == kIdItems) {
    OnItemOptions();
    return true;
  }
  if (code != BN_CLICKED) return false;
  switch (id) {
    case kIdNewReport:
      OnNewReport();
      return true;
    case kIdDeleteReport:
      OnDeleteReport();
      return true;
    case kIdCopyReport:
      OnCopyReport();
      return true;
    case kIdExecute:
      OnExecute();
      return true;
    case kIdAddItem:
      OnAddItems();
      return true;
    case kIdRemoveItem:
      OnRemoveItems();
      return true;
    case kIdMoveUp:
    case kIdMoveDown:
      OnMoveItems(id == kIdMoveUp);
      return true;
    case kIdOptions:
      OnItemOptions();
      return true;
    case kIdFormatHtml:
      OnFormat(0);
      return true;
    case kIdFormatWord:
      // A click on Word writes 2, although FillItemsList also shows 1 as Word.
      OnFormat(2);
      return true;
    case kIdFormatExcel:
      OnFormat(4);
      return true;
    default:
      return CElementDialog::OnCommand(id, code);
  }
}

// Gives an answer only for the buttons that depend on a selection; an empty optional means that
// this class has no rule for the id.
std::optional<bool> CReportDialog::IsControlEnabled(int32_t id) {
  TUserReport* report = SelectedReport();
  switch (id) {
    case kIdExecute:
      // Counts the items the report holds, not the entries shown, so a report whose items are all
      // hidden can still be run.
      return report != nullptr && !report->items.empty();
    case kIdAddItem:
      return templates_->GetSelCount() > 0 && report != nullptr;
    case kIdRemoveItem:
      return items_->GetSelCount() > 0 && report != nullptr;
    case kIdOptions: {
      if (report == nullptr || items_->GetSelCount() == 0) return false;
      // Taking the first selected entry is valid only because an empty selection was turned away
      // just above.
      const uintptr_t index = items_->GetItemData(items_->GetSelItems().front());
      return index < report->items.size() && MakeOptionsDialog(report->items[index].engine.Get()) != nullptr;
    }
    case kIdDeleteReport:
    case kIdCopyReport:
      return report != nullptr;
    case kIdMoveUp:
    case kIdMoveDown:
      return items_->GetSelCount() > 0;
    default:
      return std::nullopt;
  }
}

LRESULT CReportDialog::WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // The parent gets WM_DESTROY while its child windows still exist. The reports must be copied
  // now, before the list is torn down, because a deleted entry takes its report out of working_.
  if (msg == WM_DESTROY) OnDestroy();
  return CElementDialog::WindowProc(hwnd, msg, wparam, lparam);
}

void CReportDialog::OnDestroy() {
  if (!holds_reports_) return;
  // Cleared first, so that a further WM_DESTROY cannot write the reports back a second time.
  holds_reports_ = false;
  command_reports_->clear();
  // Goes through working_ and not the list, so reports that were never listed are returned too, in
  // the order they were taken in. The caller's earlier elements are gone after the clear, and
  // pointers to them are no longer valid.
  for (const std::unique_ptr<TUserReport>& report : working_) command_reports_->push_back(*report);
  CRect rect;
  if (GetWindowRect(GetSafeHwnd(), &rect))
    WriteProperty(environment_.Get(), kReportDialogSizeKey, TRectValue(rect), CLSID_Options);
}

int32_t RunReportConfigurationDialog(HWND parent, IUnknown* environment, IPropertyObjectSet* selection,
                                     std::vector<TUserReport>* reports, IPropertyObjectCommand* command,
                                     TReportDialogRules rules) {
  // The dialog lives only for this call, and its destructor destroys a window that is still there,
  // so the reports are back in the caller's vector before the answer reaches the caller.
  CReportDialog dialog(parent, environment, selection, reports, command, std::move(rules));
  return dialog.DoModal();
}

TReportDialogRules ReportCommandRules() {
  TReportDialogRules rules;
  rules.report_applies = &IsReportApplicable;
  rules.item_applies = &IsItemApplicable;
  rules.make_session = [](TUserReport& report, IPropertyObjectSet* selection, IUnknown* environment,
                          IPropertyObjectCommand* command, IEngineSession** out) {
    // The filter is fetched each time a report is run, not when the rules are made, so a filter
    // changed while the dialog is open takes effect.
    ComPtr<IObjectFilter> filter = KVCoGetCurrentFilter(environment);
    return CreateReportSession(out, &report, selection, environment, command, report.name,
                               static_cast<uint32_t>(report.output_format), filter.Get(), nullptr);
  };
  return rules;
}

HRESULT RunReportConfiguration(HWND parent, IUnknown* environment, IPropertyObjectSet* selection,
                               std::vector<TUserReport>* reports, IPropertyObjectCommand* command) {
  // The dialog uses the vector without testing it, so a null one has to be stopped here. A
  // negative answer from the dialog is reported as E_FAIL; the others count as success, whichever
  // way the user closed it.
  if (reports == nullptr) return E_POINTER;
  return RunReportConfigurationDialog(parent, environment, selection, reports, command, ReportCommandRules()) < 0
             ? E_FAIL
             : S_OK;
}

void InstallReportConfigurationDialog() { SetReportDialogRunner(&RunReportConfiguration); }
