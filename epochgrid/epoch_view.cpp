/*
 * Init builds the splitter and its two lists, fills the left one and then subscribes to the
 * options object. From there on, control arrives as messages and events. A selection change on the
 * left starts a short timer, and when it fires the items behind the selected rows go to the right
 * list, which is rebuilt. Events of the occupation reach OnContextClosed, and option posts reach
 * ReceivePost. The rows' data is freed in the splitter's WM_NOTIFY handler, so the splitter must
 * still be alive when the lists lose their rows.
 */
#include "epochgrid/epoch_view.h"

#include "epochgrid/epoch_grid_options.h"
#include "framework/propobj/property_access.h"
#include "framework/strings/module_string.h"
#include "framework/module/module_instance.h"
#include "platform/dialogs/popup_menu.h"
#include "platform/dialogs/splitter_size.h"
#include "platform/host/host_calls.h"
#include "platform/host/objects/host_classes.h"
#include "platform/ui/messages.h"
#include "platform/ui/wait_cursor.h"
#include "platform/ui/window.h"

namespace epochgrid {

namespace {
constexpr uint32_t kStrEpochView = 1000;
constexpr UINT SC_CLOSE = 0xF060;
constexpr DWORD kListStyle = 0x50030009;  // child, visible, group, tab stop, report, show selection always
constexpr DWORD kListExStyle = 0x31;      // grid lines, header drag and drop, full-row select

// The events that concern the view, and those the point class brings.
const int32_t kOccupationEvents[] = {-3, -2, 70, 71, 72, 73, 6, 7, 101, 1, 99, -4, 2};
}  // namespace

const CLSID& OccupationEventsClass() { return CLSID_HostGpsOccupation; }
const CLSID& PointEventsClass() { return CLSID_HostPoint; }

// ---------------------------------------------------------------------------
// Splitter

CEpochSplitter::CEpochSplitter() : CKVSplitterWnd(1) { IEnvironmentAgentImpl::Create(&agent_); }

// The window goes first, while the members that WindowProc uses still exist. The agent was given
// `this` in WM_CREATE, so it is closed before the object is gone.
CEpochSplitter::~CEpochSplitter() {
  if (GetSafeHwnd() != nullptr && IsWindow(GetSafeHwnd())) DestroyWindow(GetSafeHwnd());
  if (agent_) agent_->Close();
}

void CEpochSplitter::SetPanes(CEpochListCtrl* epochs, CEpochContentsListCtrl* contents) {
  epochs_ = epochs;
  contents_ = contents;
}

// The handle is checked for null before the comparison, so a list without a window can't match an
// empty pane.
CEpochListCtrl* CEpochSplitter::GetEpochList() const {
  return epochs_ != nullptr && epochs_->GetSafeHwnd() != nullptr && epochs_->GetSafeHwnd() == GetPane(0, 0) ? epochs_
                                                                                                             : nullptr;
}

CEpochContentsListCtrl* CEpochSplitter::GetContentsList() const {
  return contents_ != nullptr && contents_->GetSafeHwnd() != nullptr && contents_->GetSafeHwnd() == GetPane(0, 1)
             ? contents_
             : nullptr;
}

// Init places the splitter on the host's window by default, so until it is moved this returns null
// and UpdateTitle names only the splitter.
HWND CEpochSplitter::ParentFrame() const {
  HWND parent = GetSafeHwnd() != nullptr ? GetParent(GetSafeHwnd()) : nullptr;
  if (parent == nullptr || parent == KVCoGetWindow(environment_.Get())) return nullptr;
  return parent;
}

// With point "P1" and occupation "S1" the result is the module's string followed by " : P1 / S1".
// An empty name is left out together with its separator, and an object of another class gives the
// bare string.
std::string CEpochSplitter::Title() const {
  std::string title = LoadModuleString(kStrEpochView);
  IPropertyObject* o = occupation_.get();
  if (o == nullptr || o->is_CLSID(CLSID_HostGpsOccupation) != S_OK) return title;
  const std::string name = GetPropertyString(o, 1);
  ComPtr<IPropertyObject> point;
  std::string point_name;
  if (o->get_Object(2, &point, 0) == S_OK && point) point_name = GetPropertyString(point.Get(), 1);
  if (!point_name.empty()) title += " : " + point_name;
  if (!name.empty()) title += " / " + name;
  return title;
}

void CEpochSplitter::UpdateTitle() {
  if (GetSafeHwnd() == nullptr) return;
  const std::string title = Title();
  SetWindowText(GetSafeHwnd(), title.c_str());
  if (HWND frame = ParentFrame()) SetWindowText(frame, title.c_str());
}

void CEpochSplitter::ReloadEpochs(bool with_columns) {
  if (CEpochListCtrl* epochs = GetEpochList()) epochs->Rebuild(with_columns);
}

// While the flag is set, WM_NOTIFY starts no further timer, so selecting many rows in one go leads
// to one refresh of the right pane.
void CEpochSplitter::StartSelectionTimer() {
  timer_pending_ = true;
  SetTimer(GetSafeHwnd(), kSelectionTimer, kSelectionDelayMs, nullptr);
}

// Killing the timer makes it fire once. The flag is cleared before the early return, otherwise
// later selection changes would be ignored.
void CEpochSplitter::OnSelectionTimer() {
  KillTimer(GetSafeHwnd(), kSelectionTimer);
  timer_pending_ = false;
  // With nothing selected the right pane keeps what it shows.
  if (epochs_ == nullptr || contents_ == nullptr || epochs_->GetSelectedCount() == 0) return;
  std::vector<TEpochItem*> chosen;
  // These pointers are the rows' own item data, released when a row is deleted, so they are good
  // only as long as the left list keeps its rows.
  for (int32_t r = epochs_->GetNextItem(-1, LVNI_SELECTED); r >= 0; r = epochs_->GetNextItem(r, LVNI_SELECTED))
    chosen.push_back(reinterpret_cast<TEpochItem*>(epochs_->GetItemData(r)));
  contents_->SetEpochs(occupation_.get(), std::move(chosen), static_cast<uint32_t>(epochs_->GetItemCount()));
  contents_->Rebuild(true);
}

HRESULT CEpochSplitter::OnContextClosed(POExecutionContext* ctx) {
  if (ctx == nullptr) return 0;
  const TEventsMask wanted(kOccupationEvents, static_cast<uint32_t>(std::size(kOccupationEvents)));
  ComPtr<IObjectSetEventsMap> map;
  if (ctx->GetEventsMap(&OccupationEventsClass(), &map) == S_OK && map &&
      map->HasAnyEvent(kOccupationEvents, static_cast<uint32_t>(std::size(kOccupationEvents))) == S_OK) {
    for (map->Reset(); map->IsValid(); map->Next()) {
      const TEventsMask* mask = map->CurrentMask();
      // The map covers the whole class, so events of other occupations are skipped here.
      if (mask == nullptr || !(*mask & wanted) || map->CurrentObject() != occupation_.get()) continue;
      // This is tested first because SendMessage runs the frame's close handling before it
      // returns, which may take the view's windows away. Nothing more is done with the view after
      // it.
      if (mask->IsEvent(-3)) {
        if (HWND frame = ParentFrame()) SendMessage(frame, WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
      }
      if (mask->IsEvent(1) || mask->IsEvent(2)) UpdateTitle();
      // The break gives one reload even when a mask carries several of these codes.
      for (int32_t code : {70, 71, 72, 73, 6, 7})
        if (mask->IsEvent(code)) {
          ReloadEpochs(false);
          break;
        }
      // The rows stay and are only redrawn. The timer then rebuilds the right pane from the
      // current selection.
      if (mask->IsEvent(101) && epochs_ != nullptr) {
        CWaitCursorHolder wait;
        epochs_->RedrawItems(0, epochs_->GetItemCount() - 1);
        StartSelectionTimer();
      }
    }
  }
  ComPtr<IObjectSetEventsMap> points;
  const int32_t renamed[] = {1};
  if (occupation_ && ctx->GetEventsMap(&PointEventsClass(), &points) == S_OK && points &&
      points->HasAnyEvent(renamed, 1) == S_OK) {
    // The point's name is part of the title, so a rename of the occupation's own point must
    // refresh it.
    ComPtr<IPropertyObject> point;
    occupation_->get_Object(2, &point, 0);
    for (points->Reset(); points->IsValid(); points->Next())
      if (points->CurrentMask() != nullptr && points->CurrentMask()->IsEvent(1) && point &&
          points->CurrentObject() == point.Get())
        UpdateTitle();
  }
  return 0;
}

LRESULT CEpochSplitter::WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_CREATE: {
      const LRESULT result = CKVSplitterWnd::WindowProc(hwnd, msg, wparam, lparam);
      if (agent_) agent_->Init(this, environment_.Get());
      SetWindowText(hwnd, Title().c_str());  // the window is not ours to name by handle yet
      return result;
    }
    case WM_NOTIFY: {
      const auto* hdr = reinterpret_cast<const NMHDR*>(lparam);
      const auto* info = reinterpret_cast<const NMLISTVIEW*>(lparam);
      // Panes are known by their ids: while a pane's window goes, it is no
      // longer found as a pane, and its rows' data must still be freed.
      const bool from_epochs = hdr->idFrom == static_cast<UINT_PTR>(IdFromRowCol(0, 0));
      const bool from_contents = hdr->idFrom == static_cast<UINT_PTR>(IdFromRowCol(0, 1));
      if (hdr->code == LVN_ITEMCHANGED) {
        // The XOR keeps only bits that changed. With focus as 1 and selection as 2, going from 1
        // to 3 gives 2 and starts the timer, while 2 to 3 gives 1, a mere focus move, and is
        // ignored.
        if (!timer_pending_ && (info->uChanged & LVIF_STATE) != 0 &&
            ((info->uNewState ^ info->uOldState) & LVIS_SELECTED) != 0 && from_epochs)
          StartSelectionTimer();
        return 1;
      }
      if (hdr->code == LVN_DELETEITEM) {
        if (from_epochs) {
          FreeEpochRowData(info->lParam);
        } else if (from_contents) {
          FreeContentsRowData(info->lParam);
        }
        return 1;
      }
      return CKVSplitterWnd::WindowProc(hwnd, msg, wparam, lparam);
    }
    case WM_TIMER: {
      const LRESULT result = CKVSplitterWnd::WindowProc(hwnd, msg, wparam, lparam);
      if (wparam == kSelectionTimer) OnSelectionTimer();
      return result;
    }
    default:
      return CKVSplitterWnd::WindowProc(hwnd, msg, wparam, lparam);
  }
}

// ---------------------------------------------------------------------------
// View

CEpochGrid::CEpochGrid() : options_events_(this) {}

// The windows are destroyed here because the lists and the splitter, which handle the resulting
// messages, are still whole.
CEpochGrid::~CEpochGrid() {
  Close();
  if (options_) options_events_.Detach(options_.get());
}

void CEpochGrid::Close() {
  // Children go first: the panes' rows free their data through the
  // splitter, then the splitter stores its sizes.
  if (splitter_.GetSafeHwnd() != nullptr) DestroyWindow(splitter_.GetSafeHwnd());
}

HRESULT CEpochGrid::Init(IPropertyObject* occupation, IPropertyObject* options, IUnknown* environment,
                         HWND parent) {
  IPropertyObjectViewImpl::Init(&splitter_, GetModuleInstance(), 0, 0, environment);
  splitter_.SetEnvironment(environment);
  splitter_.SetOccupation(occupation);
  if (parent == nullptr) parent = KVCoGetWindow(environment);
  splitter_.SetSplitterSize(new CKVSplitterSizeImpl(environment, kSplitterSizeKey, 0));
  // On failure the lists have not been created, so EpochList and ContentsList return null.
  if (!splitter_.CreateStatic(parent, 1, 2, WS_CHILD | WS_VISIBLE, AFX_IDW_PANE_FIRST)) return E_FAIL;
  epoch_list_ = std::make_unique<CEpochListCtrl>(occupation, environment);
  epoch_list_->SetOptions(options);
  contents_list_ = std::make_unique<CEpochContentsListCtrl>(environment);
  contents_list_->SetOptions(options);
  epoch_list_->SetContentsList(contents_list_.get());
  // The splitter must know both lists before the first selection timer fires, since
  // OnSelectionTimer gives up without them.
  splitter_.SetPanes(epoch_list_.get(), contents_list_.get());
  epoch_list_->Create(kListStyle, CRect(), splitter_.GetSafeHwnd(), splitter_.IdFromRowCol(0, 0));
  epoch_list_->SetExtendedStyle(kListExStyle, kListExStyle);
  contents_list_->Create(kListStyle, CRect(), splitter_.GetSafeHwnd(), splitter_.IdFromRowCol(0, 1));
  contents_list_->SetExtendedStyle(kListExStyle, kListExStyle);
  splitter_.RecalcLayout();
  // Only the left list is filled here; the right one waits for a selection.
  epoch_list_->Rebuild(true);
  options_ = TComPropertyObject(options);
  // Attached only now because ReceivePost uses both lists without checking them.
  if (options != nullptr) options_events_.Attach(options);
  epoch_list_->ApplyColumnOptions();
  contents_list_->ApplyColumnOptions();
  return S_OK;
}

HRESULT CEpochGrid::ReceivePost(const TModifyPost& post) {
  if (!options_ || post.GetObject() != static_cast<IUnknown*>(options_.get())) return S_OK;
  if (post.IsAction(kPropRightColumns)) {
    contents_list_->ApplyColumnOptions();
  } else if (post.IsAction(kPropLeftColumns)) {
    epoch_list_->ApplyColumnOptions();
  }
  return S_OK;
}

}  // namespace epochgrid
