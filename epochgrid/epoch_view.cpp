#include "epochgrid/epoch_view.h"

#include "epochgrid/epoch_grid_options.h"
#include "framework/propobj/property_access.h"
#include "framework/strings/module_string.h"
#include "platform/dialogs/popup_menu.h"
#include "platform/host/host_calls.h"
#include "platform/host/objects/host_classes.h"
#include "platform/ui/messages.h"
#include "platform/ui/wait_cursor.h"
#include "platform/ui/window.h"

namespace epochgrid {

namespace {
constexpr uint32_t kStrEpochView = 1000;
constexpr UINT SC_CLOSE = 0xF060;
constexpr int32_t kDefaultPaneWidth = 400;
constexpr DWORD kListStyle = 0x50030009;  // child, visible, group, tab stop, report, show selection always
constexpr DWORD kListExStyle = 0x31;      // grid lines, header drag and drop, full-row select

// The events that concern the view, and those the point class brings.
const int32_t kOccupationEvents[] = {-3, -2, 70, 71, 72, 73, 6, 7, 101, 1, 99, -4, 2};
}  // namespace

const CLSID& OccupationEventsClass() { return CLSID_HostGpsOccupation; }
const CLSID& PointEventsClass() { return CLSID_HostPoint; }

// ---------------------------------------------------------------------------
// Splitter

CEpochSplitter::CEpochSplitter() { IEnvironmentAgentImpl::Create(&agent_); }

CEpochSplitter::~CEpochSplitter() {
  if (hwnd_ != nullptr && IsWindow(hwnd_)) DestroyWindow(hwnd_);
  if (agent_) agent_->Close();
}

bool CEpochSplitter::CreateStatic(HWND parent, DWORD style, int32_t id) {
  hwnd_ = CreateWindow("KVSplitterWnd", "", style, CRect(0, 0, 800, 600), parent, id, this);
  return hwnd_ != nullptr;
}

void CEpochSplitter::SetPanes(CEpochListCtrl* epochs, CEpochContentsListCtrl* contents) {
  epochs_ = epochs;
  contents_ = contents;
}

HWND CEpochSplitter::ParentFrame() const {
  HWND parent = hwnd_ != nullptr ? GetParent(hwnd_) : nullptr;
  if (parent == nullptr || parent == KVCoGetWindow(environment_.Get())) return nullptr;
  return parent;
}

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
  if (hwnd_ == nullptr) return;
  const std::string title = Title();
  SetWindowText(hwnd_, title.c_str());
  if (HWND frame = ParentFrame()) SetWindowText(frame, title.c_str());
}

void CEpochSplitter::ReloadEpochs(bool with_columns) {
  if (epochs_ != nullptr) epochs_->Rebuild(with_columns);
}

void CEpochSplitter::StartSelectionTimer() {
  timer_pending_ = true;
  SetTimer(hwnd_, kSelectionTimer, kSelectionDelayMs, nullptr);
}

void CEpochSplitter::OnSelectionTimer() {
  KillTimer(hwnd_, kSelectionTimer);
  timer_pending_ = false;
  if (epochs_ == nullptr || contents_ == nullptr || epochs_->GetSelectedCount() == 0) return;
  std::vector<TEpochItem*> chosen;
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
      if (mask == nullptr || !(*mask & wanted) || map->CurrentObject() != occupation_.get()) continue;
      if (mask->IsEvent(-3)) {
        if (HWND frame = ParentFrame()) SendMessage(frame, WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
      }
      if (mask->IsEvent(1) || mask->IsEvent(2)) UpdateTitle();
      for (int32_t code : {70, 71, 72, 73, 6, 7})
        if (mask->IsEvent(code)) {
          ReloadEpochs(false);
          break;
        }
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
    case WM_CREATE:
      hwnd_ = hwnd;
      if (agent_) agent_->Init(this, environment_.Get());
      pane_width_ = size_ ? size_->GetWidth(kDefaultPaneWidth) : kDefaultPaneWidth;
      UpdateTitle();
      return 0;
    case WM_NOTIFY: {
      const auto* hdr = reinterpret_cast<const NMHDR*>(lparam);
      const auto* info = reinterpret_cast<const NMLISTVIEW*>(lparam);
      const bool from_epochs = epochs_ != nullptr && hdr->hwndFrom == epochs_->GetSafeHwnd();
      if (hdr->code == LVN_ITEMCHANGED) {
        if (!timer_pending_ && (info->uChanged & LVIF_STATE) != 0 &&
            ((info->uNewState ^ info->uOldState) & LVIS_SELECTED) != 0 && from_epochs)
          StartSelectionTimer();
        return 1;
      }
      if (hdr->code == LVN_DELETEITEM) {
        if (from_epochs) {
          FreeEpochRowData(info->lParam);
        } else if (contents_ != nullptr && hdr->hwndFrom == contents_->GetSafeHwnd()) {
          FreeContentsRowData(info->lParam);
        }
        return 1;
      }
      return 0;
    }
    case WM_TIMER:
      if (wparam == kSelectionTimer) OnSelectionTimer();
      return 0;
    case WM_DESTROY:
      if (size_) size_->Save(pane_width_);
      hwnd_ = nullptr;
      return 0;
    default:
      return DefWindowProc(hwnd, msg, wparam, lparam);
  }
}

// ---------------------------------------------------------------------------
// View

CEpochGrid::CEpochGrid() : options_events_(this) {}

CEpochGrid::~CEpochGrid() {
  Close();
  if (options_) options_events_.Detach(options_.get());
}

void CEpochGrid::Close() {
  // The panes go first (their rows free their data through the splitter),
  // then the splitter.
  if (contents_list_) contents_list_->DestroyWindow();
  if (epoch_list_) epoch_list_->DestroyWindow();
  if (splitter_.GetSafeHwnd() != nullptr) DestroyWindow(splitter_.GetSafeHwnd());
}

HRESULT CEpochGrid::Init(IPropertyObject* occupation, IPropertyObject* options, IUnknown* environment,
                         HWND parent) {
  splitter_.SetEnvironment(environment);
  splitter_.SetOccupation(occupation);
  if (parent == nullptr) parent = KVCoGetWindow(environment);
  splitter_.SetSplitterSize(std::make_unique<CKVSplitterSizeImpl>(environment, kSplitterSizeKey, 0));
  if (!splitter_.CreateStatic(parent, WS_CHILD | WS_VISIBLE, kPaneFirst)) return E_FAIL;
  epoch_list_ = std::make_unique<CEpochListCtrl>(occupation, environment);
  epoch_list_->SetOptions(options);
  contents_list_ = std::make_unique<CEpochContentsListCtrl>(environment);
  contents_list_->SetOptions(options);
  epoch_list_->SetContentsList(contents_list_.get());
  splitter_.SetPanes(epoch_list_.get(), contents_list_.get());
  epoch_list_->Create(kListStyle, CRect(), splitter_.GetSafeHwnd(), kPaneFirst);
  epoch_list_->SetExtendedStyle(kListExStyle, kListExStyle);
  contents_list_->Create(kListStyle, CRect(), splitter_.GetSafeHwnd(), kPaneFirst + 1);
  contents_list_->SetExtendedStyle(kListExStyle, kListExStyle);
  epoch_list_->Rebuild(true);
  options_ = TComPropertyObject(options);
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
