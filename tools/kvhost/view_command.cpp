#include "tools/kvhost/view_command.h"

#include <chrono>
#include <optional>
#include <thread>

#include "platform/com/loader.h"
#include "platform/dialogs/popup_menu.h"
#include "platform/framework/options_store.h"
#include "platform/framework/wrappers.h"
#include "platform/gnssraw/raw_data_interfaces.h"
#include "platform/host/host_calls.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/views/module_view.h"
#include "platform/regkeys/setting_section.h"
#include "platform/ui/clock.h"
#include "platform/ui/dispatcher.h"
#include "platform/ui/list_view.h"
#include "platform/ui/messages.h"
#include "platform/ui/prompt_script.h"
#include "platform/ui/splitter.h"
#include "platform/ui/window.h"
#include "tools/kvhost/failure.h"
#include "tools/kvhost/job_dump.h"
#include "tools/kvhost/job_file.h"
#include "tools/kvhost/job_selection.h"
#include "tools/kvhost/project_environment.h"
#include "tools/kvhost/property_ids.h"
#include "tools/kvhost/prompt_answers.h"
#include "tools/kvhost/session_ui_driver.h"
#include "tools/kvhost/stop_signals.h"
#include "tools/kvhost/write_checks.h"

namespace kvhost {

namespace {

constexpr int32_t kPaneCount = 2;
// Long enough for the view's delayed refreshes (its selection timer) to
// run after each step.
constexpr uint64_t kSettleMs = 250;

// Runs everything the view posted or timed, until `ms` of the clock passed.
void Settle(uint64_t ms) {
  const uint64_t until = kvui::ClockNowMs() + ms;
  MSG msg;
  for (;;) {
    while (PeekMessage(&msg, PM_REMOVE)) kvui::DispatchTakenMessage(&msg);
    if (kvui::ClockNowMs() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  while (PeekMessage(&msg, PM_REMOVE)) kvui::DispatchTakenMessage(&msg);
}

std::optional<int32_t> PaneNumber(const std::string& text) {
  if (text == "0" || text == "left") return 0;
  if (text == "1" || text == "right") return 1;
  return std::nullopt;
}

// "PANE=REST" with a known pane.
bool SplitPaneValue(const std::string& value, int32_t* pane, std::string* rest) {
  const size_t equals = value.find('=');
  if (equals == std::string::npos) return false;
  const std::optional<int32_t> number = PaneNumber(value.substr(0, equals));
  if (!number) return false;
  *pane = *number;
  *rest = value.substr(equals + 1);
  return true;
}

// The list window in pane (0, column) of the view's splitter window.
HWND PaneWindow(HWND view_window, int32_t column) {
  for (HWND child : GetChildWindows(view_window))
    if (GetDlgCtrlID(child) == AFX_IDW_PANE_FIRST + column) return child;
  return nullptr;
}

std::string ColumnTitle(HWND list, int32_t column) {
  char buffer[512] = {};
  LVCOLUMN info;
  info.mask = LVCF_TEXT;
  info.pszText = buffer;
  info.cchTextMax = sizeof buffer;
  SendMessage(list, LVM_GETCOLUMN, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&info));
  return buffer;
}

std::vector<int32_t> ShownColumns(HWND list) {
  const int32_t count = static_cast<int32_t>(SendMessage(
      reinterpret_cast<HWND>(SendMessage(list, LVM_GETHEADER, 0, 0)), HDM_GETITEMCOUNT, 0, 0));
  std::vector<int32_t> order(static_cast<size_t>(std::max(count, 0)));
  if (!order.empty())
    SendMessage(list, LVM_GETCOLUMNORDERARRAY, order.size(), reinterpret_cast<LPARAM>(order.data()));
  return order;
}

// The pane's window text; "Pane N" when it has none, as the epoch view's
// lists have.
std::string PaneName(HWND list, int32_t pane) {
  const std::string title = WindowTextOf(list);
  return title.empty() ? "Pane " + std::to_string(pane) : title;
}

void PrintPane(std::ostream& out, HWND list, int32_t pane) {
  out << "# " << Shown(PaneName(list, pane)) << "\n";
  const std::vector<int32_t> columns = ShownColumns(list);
  auto line = [&](auto cell) {
    for (size_t i = 0; i < columns.size(); ++i) out << (i > 0 ? "\t" : "") << Shown(cell(columns[i]));
    out << "\n";
  };
  line([&](int32_t c) { return ColumnTitle(list, c); });
  const auto rows = static_cast<int32_t>(SendMessage(list, LVM_GETITEMCOUNT, 0, 0));
  for (int32_t r = 0; r < rows; ++r) line([&](int32_t c) { return ListCellText(list, r, c); });
}

// "all", or row numbers separated by commas; every other row is let go.
bool SelectRows(HWND list, const std::string& rows, std::string* error) {
  const auto count = static_cast<int32_t>(SendMessage(list, LVM_GETITEMCOUNT, 0, 0));
  std::vector<int32_t> chosen;
  if (rows == "all") {
    for (int32_t r = 0; r < count; ++r) chosen.push_back(r);
  } else {
    size_t at = 0;
    while (at <= rows.size()) {
      const size_t comma = std::min(rows.find(',', at), rows.size());
      const std::string number = rows.substr(at, comma - at);
      if (number.empty() || number.size() > 9 || number.find_first_not_of("0123456789") != std::string::npos) {
        *error = "not a row number: '" + number + "'";
        return false;
      }
      const int32_t row = std::stoi(number);
      if (row >= count) {
        *error = "no row " + number + " (the pane has " + std::to_string(count) + ")";
        return false;
      }
      chosen.push_back(row);
      at = comma + 1;
    }
  }
  LVITEM none;
  none.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessage(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
  for (size_t i = 0; i < chosen.size(); ++i) {
    LVITEM item;
    item.state = LVIS_SELECTED | (i == 0 ? LVIS_FOCUSED : 0);
    item.stateMask = LVIS_SELECTED | (i == 0 ? LVIS_FOCUSED : 0);
    SendMessage(list, LVM_SETITEMSTATE, static_cast<WPARAM>(chosen[i]), reinterpret_cast<LPARAM>(&item));
  }
  return true;
}

// A right click on the pane's first row (or its empty body), answered with
// the command's menu item.
void RunMenuCommand(HWND list, const std::string& command) {
  kvui::AddScriptedAnswer({"", std::nullopt, command});
  CPoint point{4, kHeaderHeight + kListRowHeight / 2};
  ClientToScreen(list, &point);
  const LPARAM where = static_cast<LPARAM>((static_cast<uint32_t>(point.y & 0xFFFF) << 16) |
                                           static_cast<uint32_t>(point.x & 0xFFFF));
  SendMessage(list, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(list), where);
}

// The GPS occupations of the selection that hold no raw epochs (an
// occupation an exchange file brought): a view of raw data lists nothing
// of them.
std::vector<std::string> OccupationsWithoutRawData(IPropertyObjectSet* selection) {
  std::vector<std::string> names;
  for (uint32_t i = 0; i < selection->count(); ++i) {
    ComPtr<IPropertyObject> object;
    if (FAILED(selection->get_at(i, &object)) || !object || object->is_CLSID(CLSID_HostGpsOccupation) != S_OK)
      continue;
    ComPtr<IRawEpochSource> epochs;
    uint32_t count = 0;
    if (FAILED(object->QueryInterface(IID_OF(IRawEpochSource), epochs.AsVoidOut())) || !epochs ||
        FAILED(epochs->GetEpochCount(&count)) || count == 0)
      names.push_back(TextOf(object.Get(), kPropName));
  }
  return names;
}

}  // namespace

HRESULT ViewCommand(const CommandContext& context) {
  for (const char* needed : {"job", "command", "select"})
    if (!context.args.Has(needed)) return UsageError(context, std::string("needs --") + needed);
  std::vector<std::pair<int32_t, std::string>> rows, menus;
  for (const char* option : {"rows", "menu"}) {
    for (const std::string& value : context.args.Values(option)) {
      int32_t pane = 0;
      std::string rest;
      if (!SplitPaneValue(value, &pane, &rest) || rest.empty())
        return UsageError(context, "--" + std::string(option) + " takes PANE=VALUE, PANE 0, 1, left or right: '" +
                                       value + "'");
      (option == std::string("rows") ? rows : menus).emplace_back(pane, rest);
    }
  }
  const std::string job_file = context.args.Value("job");
  const std::string save_file = context.args.Value("save");
  if (context.args.Has("save") && !MayWrite(save_file, "cannot save the job", context.args.Has("force"), context.err))
    return STG_E_FILEALREADYEXISTS;
  const std::string progid = context.args.Value("command");
  CLSID clsid{};
  HRESULT hr = CLSIDFromProgID(progid.c_str(), &clsid);
  if (FAILED(hr)) {
    ReportFailure(context.err, progid, "cannot open the view", "no class is registered under this name", hr);
    return hr;
  }
  PromptAnswers answers(context.err);
  if (context.args.Has("answers") && FAILED(hr = answers.Load(context.args.Value("answers")))) return hr;

  // Column layouts of list views persist with the user's options.
  if (ComPtr<IOptionsStore> store = KVCoGetOptionsStore(context.environment)) KVSetSettingsStore(store.Get());
  std::optional<Job> job;
  const uint32_t mode = save_file == job_file ? kLoadForUpdate : kLoadForReading;
  if (FAILED(hr = LoadJob(context.environment, job_file, mode, context.progress, &job, context.err))) return hr;
  ProjectEnvironment environment;
  if (FAILED(hr = environment.Open(context.environment, job->get(), context.err))) return hr;
  TComPropertyObjectSet selection = TComPropertyObjectSet::NewObj(1, false);
  if (FAILED(hr = SelectObjects(context, job_file, job->get(), "cannot open the view", &selection))) return hr;

  ComPtr<IUnknown> view;
  hr = KVCoExecCommand(environment.get(), clsid, selection.get(), 0, 0, nullptr, nullptr, &view, false);
  HWND frame = nullptr;
  if (SUCCEEDED(hr)) hr = view ? kv::views::ShowModuleView(view.Get(), environment.get(), &frame) : E_NOINTERFACE;
  view.Reset();
  if (FAILED(hr)) {
    ReportFailure(context.err, progid, "cannot open the view", ReasonOf(hr), hr);
    return hr;
  }
  Settle(kSettleMs);
  HWND view_window = nullptr;
  if (ComPtr<IPropertyObjectView> shown = kv::views::ModuleViewOfFrame(frame)) shown->get_Window(&view_window);
  HWND panes[kPaneCount] = {PaneWindow(view_window, 0), PaneWindow(view_window, 1)};

  for (const auto& [pane, value] : rows) {
    std::string error;
    if (panes[pane] == nullptr) error = "the view has no list in pane " + std::to_string(pane);
    if (error.empty() && !SelectRows(panes[pane], value, &error)) {
    }
    if (!error.empty()) {
      kv::views::CloseAllModuleViews();
      return UsageError(context, "--rows: " + error);
    }
    Settle(kSettleMs);
  }
  for (const auto& [pane, command] : menus) {
    if (panes[pane] == nullptr) {
      kv::views::CloseAllModuleViews();
      return UsageError(context, "--menu: the view has no list in pane " + std::to_string(pane));
    }
    answers.NameMenus("--menu " + std::to_string(pane) + "=" + command + ": the context menu of " +
                      PaneName(panes[pane], pane));
    RunMenuCommand(panes[pane], command);
    Settle(kSettleMs);
    answers.NameMenus({});
  }
  // The menu commands may have rebuilt the panes' windows.
  if (ComPtr<IPropertyObjectView> shown = kv::views::ModuleViewOfFrame(frame)) shown->get_Window(&view_window);
  bool rows_shown = false;
  for (int32_t pane = 0; pane < kPaneCount; ++pane)
    if (HWND list = PaneWindow(view_window, pane)) {
      PrintPane(context.out, list, pane);
      rows_shown = rows_shown || SendMessage(list, LVM_GETITEMCOUNT, 0, 0) > 0;
    }
  // Empty lists on an occupation without raw data say nothing of why.
  if (!rows_shown)
    for (const std::string& name : OccupationsWithoutRawData(selection.get()))
      WarnOfRun(context.err, job_file + ": the occupation " + name + " has no raw data: the view lists no epochs");

  kv::views::CloseAllModuleViews();
  Settle(0);
  environment.WaitForHandedSessions(context.progress);
  if (context.args.Has("save")) {
    const HRESULT saved = SaveJob(job->get(), save_file, context.progress, context.err, context.args.Has("force"));
    if (SUCCEEDED(saved)) NoteOutputPublished(save_file);
    if (FAILED(saved)) return saved;
  }
  return S_OK;
}

}  // namespace kvhost
