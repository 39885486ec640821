/*
 * Shows the points, codes or layers of a job in a framed window and hands out the table's text as
 * a data object. A command checks that one job is selected and calls ToggleTableView, which closes
 * the matching open view or makes a new one. The open views sit in one list behind a mutex, keyed
 * by view class and job identity. That lock is not held while windows are opened or closed,
 * because window calls send messages at once and may lead back here. SaveToDataObject builds the
 * text through TableText, and the data object then keeps that copy.
 */
#include "platform/host/tables/table_views.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "platform/com/loader.h"
#include "platform/framework/commands/korvel_categories.h"
#include "platform/host/host_calls.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/tables/host_command_categories.h"
#include "platform/ui/window.h"

namespace kv::tables {
namespace {

constexpr int32_t kViewWindowId = 0xE900;  // the first pane of a frame

struct TableClass {
  TableKind kind;
  const CLSID* clsid;
  const char* name;
  uint16_t command_id;
  uint32_t priority;
};

constexpr TableClass kClasses[] = {
    {TableKind::kPoints, &CLSID_HostPointsTableView, "Points", 5310, 200500},
    {TableKind::kCodes, &CLSID_HostCodesTableView, "Codes", 5311, 205000},
    {TableKind::kLayers, &CLSID_HostLayersTableView, "Layers", 5312, 205100},
};

// Turns a kind into its row; a kind without a row gets the first one, Points.
const TableClass& ClassOf(TableKind kind) {
  for (const TableClass& c : kClasses)
    if (c.kind == kind) return c;
  return kClasses[0];
}

// Null for a class that is not a table view, which ToggleTableView relies on to refuse it.
const TableClass* ClassOf(REFCLSID clsid) {
  for (const TableClass& c : kClasses)
    if (*c.clsid == clsid) return &c;
  return nullptr;
}

// The text taken once; every GetData hands out a block of its own.
class TTableTextData : public TComObjectRoot, public IDataObject {
 public:
  explicit TTableTextData(std::string text) : text_(std::move(text)) {}
  virtual ~TTableTextData() = default;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) { return kv::QueryInterfaceList<IDataObject>(this, iid, ppv); }

  HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (format == nullptr || medium == nullptr) return E_POINTER;
    const HRESULT offered = QueryGetData(format);
    if (offered != S_OK) return offered;
    // One byte more than the text, for the closing zero that CF_TEXT requires.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text_.size() + 1);
    if (block == nullptr) return E_OUTOFMEMORY;
    auto* bytes = static_cast<char*>(GlobalLock(block));
    std::memcpy(bytes, text_.c_str(), text_.size() + 1);
    GlobalUnlock(block);
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = block;
    // With no release object named, the block belongs to the receiver, who frees it with
    // ReleaseStgMedium.
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }
  HRESULT QueryGetData(FORMATETC* format) override {
    if (format == nullptr) return E_POINTER;
    if (format->cfFormat != CF_TEXT || format->dwAspect != DVASPECT_CONTENT) return DV_E_FORMATETC;
    if (format->lindex != -1) return DV_E_LINDEX;
    // `tymed` is a set of bits: a caller may accept several media, and it is enough that global
    // memory is among them.
    if ((format->tymed & TYMED_HGLOBAL) == 0) return DV_E_TYMED;
    return S_OK;
  }

 private:
  std::string text_;
};

// One open table: a frame window and the view window inside it, both served by this object's
// WindowProc. A null `frame_` means that the view is closed, and the list of open views drops it
// on that sign.
class TTableView : public TComObjectRoot, public IPropertyObjectView, public IWindowHandler {
 public:
  TTableView(IPropertyObject* job, const TableClass& table) : job_(job), table_(table) {}
  virtual ~TTableView() { Close(); }
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IPropertyObjectView>(this, iid, ppv);
  }

  // The frame is a child window when there is a parent and a top-level window otherwise. If the
  // inner window cannot be made, the frame is taken down again, so a failed Open leaves nothing on
  // screen.
  bool Open(HWND parent) {
    const DWORD frame_style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_VISIBLE | (parent ? WS_CHILD : 0);
    const CRect rect(0, 0, 640, 480);
    frame_ = CreateWindow("KorvelViewFrame", table_.name, frame_style, rect, parent, 0, this);
    if (frame_ == nullptr) return false;
    window_ = CreateWindow("KorvelTableView", table_.name, WS_CHILD | WS_VISIBLE, rect, frame_, kViewWindowId, this);
    if (window_ != nullptr) return true;
    Close();
    return false;
  }
  void Close() {
    // The fields are cleared before DestroyWindow, which sends WM_DESTROY back into WindowProc
    // before it returns. A second Close, such as the destructor's, then finds nothing to do.
    HWND frame = frame_;
    frame_ = window_ = nullptr;
    if (frame != nullptr && IsWindow(frame)) DestroyWindow(frame);
  }

  HRESULT get_Window(HWND* out) override {
    if (out == nullptr) return E_POINTER;
    *out = window_;
    return window_ != nullptr ? S_OK : S_FALSE;
  }
  // The table as it stands now: the job is read at each call.
  HRESULT SaveToDataObject(IDataObject** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // Once the window is gone there is no text to be had, even if the caller still holds the view.
    if (window_ == nullptr) return E_UNEXPECTED;
    TComObject<TTableTextData>* data = nullptr;
    const HRESULT hr = TComObject<TTableTextData>::Create(&data, TableText(job_.Get(), table_.kind));
    if (FAILED(hr)) return hr;
    *out = data;
    return S_OK;
  }

  IPropertyObject* Job() const { return job_.Get(); }
  const CLSID& ViewClass() const { return *table_.clsid; }
  HWND Frame() const { return frame_; }

 protected:
  // A frame closed from outside takes its view along.
  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override {
    // The frame hears WM_DESTROY before its child does, so both fields are cleared here at once.
    // If only the inner window goes, the frame stays and the view still counts as open.
    if (msg == WM_DESTROY && hwnd == frame_) frame_ = window_ = nullptr;
    if (msg == WM_DESTROY && hwnd == window_) window_ = nullptr;
    return DefWindowProc(hwnd, msg, wparam, lparam);
  }

 private:
  ComPtr<IPropertyObject> job_;
  // A reference to a row of `kClasses`, which lives as long as the program; a temporary must not
  // be passed in.
  const TableClass& table_;
  HWND frame_ = nullptr;
  HWND window_ = nullptr;
};

struct OpenTables {
  std::mutex mu;
  std::vector<ComPtr<TTableView>> views;
};

OpenTables& GetOpenTables() {
  static OpenTables* open = new OpenTables;  // views may still be open when statics go at exit
  return *open;
}

// COM gives one IUnknown pointer per object whichever interface is asked, so two pointers are
// compared through it. The reference taken here is dropped on return: use the result for
// comparison only, while the object is held elsewhere.
IUnknown* Identity(IUnknown* object) {
  if (object == nullptr) return nullptr;
  ComPtr<IUnknown> identity;
  object->QueryInterface(IID_IUnknown, identity.AsVoidOut());
  return identity.Get();  // the object keeps it alive
}

// One function per kind, since a class creator receives only the interface id and the output
// pointer and could not be told the kind.
template <TableKind kKind>
HRESULT CreateTableViewCommand(REFIID riid, void** ppv) {
  TComObject<TTableViewCommand>* command = nullptr;
  HRESULT hr = TComObject<TTableViewCommand>::Create(&command, kKind);
  if (FAILED(hr)) return hr;
  hr = command->QueryInterface(riid, ppv);
  // Drops the reference from Create. On success the caller's own reference remains; if the
  // interface is refused, this frees the command.
  command->Release();
  return hr;
}

// Registered when the host library loads: the commands are built-in
// classes, listed as commands of the host.
[[maybe_unused]] const bool g_registered = [] {
  kv::RegisterBuiltinClass(CLSID_HostPointsTableView, CreateTableViewCommand<TableKind::kPoints>);
  kv::RegisterBuiltinClass(CLSID_HostCodesTableView, CreateTableViewCommand<TableKind::kCodes>);
  kv::RegisterBuiltinClass(CLSID_HostLayersTableView, CreateTableViewCommand<TableKind::kLayers>);
  // Without this listing the classes could be created by id but would not be found among the
  // host's commands.
  for (const TableClass& c : kClasses) RegisterHostCommandCategory(*c.clsid, CATID_KorvelCommand);
  return true;
}();

// The one job of the selection, or null.
ComPtr<IPropertyObject> SelectedJob(IPropertyObjectSet* selection) {
  ComPtr<IPropertyObject> job;
  if (selection == nullptr || selection->count() != 1 || FAILED(selection->get_at(0, &job)) || !job ||
      job->is_GUID(CLSID_HostJob) != S_OK)
    return {};
  return job;
}

}  // namespace

// Views whose frame has gone may still be in the list until the next toggle, so they are skipped
// here. The answer carries a reference of its own and stays valid after the lock is released.
ComPtr<IPropertyObjectView> FindTableView(IPropertyObject* object, REFCLSID view_clsid) {
  OpenTables& open = GetOpenTables();
  std::lock_guard lock(open.mu);
  IUnknown* identity = Identity(object);
  for (const ComPtr<TTableView>& view : open.views)
    if (view->ViewClass() == view_clsid && view->Frame() != nullptr && Identity(view->Job()) == identity)
      return ComPtr<IPropertyObjectView>(view.Get());
  return {};
}

// The first call for a job and view class opens the table and the next one closes it. S_OK stands
// for both, so a caller who needs to know which happened asks FindTableView.
HRESULT ToggleTableView(IPropertyObject* object, REFCLSID view_clsid, HWND parent) {
  const TableClass* table = ClassOf(view_clsid);
  if (object == nullptr || table == nullptr) return E_INVALIDARG;
  OpenTables& open = GetOpenTables();
  std::unique_lock lock(open.mu);
  // Views whose frame went are dropped here, never from their own windows.
  std::erase_if(open.views, [](const ComPtr<TTableView>& view) { return view->Frame() == nullptr; });
  IUnknown* identity = Identity(object);
  for (auto it = open.views.begin(); it != open.views.end(); ++it) {
    if ((*it)->ViewClass() != view_clsid || Identity((*it)->Job()) != identity) continue;
    // Holds the view past the erase, which drops the list's reference, so that Close can run on it
    // after the unlock.
    ComPtr<TTableView> view = *it;
    open.views.erase(it);
    lock.unlock();
    view->Close();
    return S_OK;
  }
  TComObject<TTableView>* made = nullptr;
  HRESULT hr = TComObject<TTableView>::Create(&made, object, *table);
  if (FAILED(hr)) return hr;
  ComPtr<TTableView> view = ComPtr<TTableView>::Adopt(made);
  lock.unlock();
  // The fallback code keeps this a failure: HRESULT_FROM_WIN32(0) would be S_OK. The view is not
  // in the list yet and goes with its last reference.
  if (!view->Open(parent)) return HRESULT_FROM_WIN32(GetLastError() != 0 ? GetLastError() : ERROR_GEN_FAILURE);
  lock.lock();
  // Listed only after Open: a view without a frame would be removed by another call's clean-up.
  open.views.push_back(view);
  return S_OK;
}

void CloseAllTableViews() {
  std::vector<ComPtr<TTableView>> closing;
  {
    OpenTables& open = GetOpenTables();
    std::lock_guard lock(open.mu);
    // The list is emptied under the lock and the views are closed outside it, so messages sent
    // while closing can use the list again.
    closing.swap(open.views);
  }
  for (const ComPtr<TTableView>& view : closing) view->Close();
}

TTableViewCommand::TTableViewCommand(TableKind kind) : kind_(kind) {
  const TableClass& c = ClassOf(kind);
  // The kind picks the row: for codes the name is "Codes", the command id 5311 and the priority
  // 205000.
  Init(c.name, c.name, 0, 0, c.command_id, 0, 0, c.priority, 0, GUID_NULL);
}

HRESULT TTableViewCommand::InternalQueryInterface(REFIID iid, void** ppv) {
  return kv::QueryInterfaceList<IPropertyObjectCommand, IPictureSource>(this, iid, ppv);
}

// Anything but exactly one selected job with sub-command 0 answers S_FALSE, which is not an error.
HRESULT TTableViewCommand::is_applicable(IPropertyObjectSet* selection, IUnknown*, int32_t sub_id, uint32_t) {
  return sub_id == 0 && SelectedJob(selection) ? S_OK : S_FALSE;
}

HRESULT TTableViewCommand::execute(IPropertyObjectSet* selection, int32_t sub_id, uint32_t, IUnknown* environment,
                                   IUnknown*, IPropStorage*, IUnknown** result) {
  if (result != nullptr) *result = nullptr;
  ComPtr<IPropertyObject> job = SelectedJob(selection);
  // The selection is checked again, as execute does not depend on is_applicable having been
  // called; here a mismatch is an error.
  if (sub_id != 0 || !job) return E_INVALIDARG;
  return ToggleTableView(job.Get(), *ClassOf(kind_).clsid, KVCoGetWindow(environment));
}

}  // namespace kv::tables
