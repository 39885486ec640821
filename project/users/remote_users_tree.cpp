/*
 * Shows remote users groups and their members as items under one root, and lets the user select,
 * drag and edit them. SetObject subscribes to the set's posts and Fill builds the items when the
 * window is created; after that ReceivePostC inserts and deletes single items, so Drop changes
 * only a group's member set and leaves the tree to the posts. The map items_ ties tree items to
 * objects; the root has no entry, and callers rely on its empty lookup. A drag starts in
 * OnBeginDrag, passes through the target's DragEnter, DragOver and Drop, and returns to
 * OnBeginDrag, which completes a move.
 */
#include "project/users/remote_users_tree.h"

#include <memory>

#include "collaboration/VumoData.h"
#include "framework/module/module_instance.h"
#include "framework/strings/module_string.h"
#include "framework/text/natural_compare.h"
#include "platform/dialogs/object_drag_data.h"
#include "platform/dialogs/popup_menu.h"
#include "platform/dialogs/properties_dialog.h"
#include "platform/objcore/error_reporter.h"
#include "platform/objcore/resources.h"
#include "platform/ui/help_windows.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"
#include "project/users/remote_objects.h"

namespace {

constexpr uint32_t kStrAddUser = 230;
constexpr uint32_t kStrAddGroup = 231;
constexpr uint32_t kStrAllUsers = 233;
constexpr uint32_t kStrPropertiesItem = 234;
constexpr uint32_t kStrPropertiesTitle = 242;

// These must not be 0, because TrackPopupMenu returns 0 when the menu is dismissed without a
// choice.
constexpr int32_t kCmdProperties = 10000;
constexpr int32_t kCmdAddUser = 10001;
constexpr int32_t kCmdAddGroup = 10002;
// A separator line between menu items: it has no text and no command.
constexpr UINT kMenuSeparator = 0x0800;

// The item images: one bitmap cut into 16-pixel squares.
constexpr uint32_t kImagesBitmap = 10000;
// The three indices below are positions in this bitmap, so they have to stay under this count.
constexpr int32_t kImagesInBitmap = 3;
constexpr int32_t kImageRoot = 0;
constexpr int32_t kImageGroup = 1;
constexpr int32_t kImageUser = 2;
constexpr DWORD kTreeStyle = 0x50010027;

// The actions ReceivePostC acts on. With the negative ones the post's object itself came or went;
// with 10 to 12 the object is a group and the post's second object is the member concerned.
constexpr int32_t kPostJoinedSet = -2;
constexpr int32_t kPostDestroyed = -3;
constexpr int32_t kPostLeftSet = -5;
constexpr int32_t kPostMemberJoined = 10;
constexpr int32_t kPostMemberLeft = 11;
constexpr int32_t kPostMemberChanged = 12;

// A null pointer and an object without the interface both give an empty result, so callers test
// the pointer and need no HRESULT.
ComPtr<IPropertyObject> AsObject(IUnknown* unknown) {
  ComPtr<IPropertyObject> object;
  if (unknown != nullptr) unknown->QueryInterface(IID_OF(IPropertyObject), object.AsVoidOut());
  return object;
}

}  // namespace

CRemoteUsersDlg::CRemoteUsersTreeElem::CRemoteUsersTreeElem(IUnknown* environment)
    : CWindowDialogElem(nullptr, kName, CSize{50, 50}, CSize{100, 100}, GetModuleInstance()),
      events_(this),
      environment_(environment) {
  // Keeps handles of deleted items out of items_. Because of this a loop over items_ must not
  // delete tree items directly; see DeleteItems.
  SetDeleteListener([this](HTREEITEM item) { items_.erase(item); });
}

// The window goes first, while items_ and the listener that erases from it still exist. Detaching
// before the members are destroyed keeps posts from reaching a half-destroyed element.
CRemoteUsersDlg::CRemoteUsersTreeElem::~CRemoteUsersTreeElem() {
  DestroyElem();
  if (set_) events_.Detach(set_.get());
}

// The old set is detached before it is replaced, so its posts no longer reach this tree. Without a
// window nothing is filled here: WM_CREATE does it later from set_.
HRESULT CRemoteUsersDlg::CRemoteUsersTreeElem::SetObject(TComPropertyObjectSet& set) {
  if (set_) events_.Detach(set_.get());
  set_ = set;
  if (set_) events_.Attach(set_.get());
  if (GetWindow(true) != nullptr) Fill();
  return S_OK;
}

HRESULT CRemoteUsersDlg::CRemoteUsersTreeElem::GetSelItems(IPropertyObjectSet* out) {
  if (out == nullptr) return E_POINTER;
  HTREEITEM selected = GetSelectedItem();
  if (selected == nullptr) return S_FALSE;
  // The root shows no object of its own and stands for the groups. Only the groups go into the
  // result, not their members, and an empty collection gives S_FALSE just as no selection does.
  if (selected == GetRootItem()) {
    if (!set_ || set_.count() == 0) return S_FALSE;
    for (const ComPtr<IPropertyObject>& o : kvusers::Snapshot(set_.get())) out->insert(o.Get(), 1, nullptr, -1);
    return S_OK;
  }
  TComPropertyObject object = ObjectOf(selected);
  if (!object) return S_FALSE;
  out->insert(object.get(), 1, nullptr, -1);
  return S_OK;
}

// For a selected user this is the group it is shown under, which matters when the same user is
// shown in several. For a selected group the parent is the root, which is not in items_, so the
// result is E_INVALIDARG.
HRESULT CRemoteUsersDlg::CRemoteUsersTreeElem::GetObjectsOwner(IPropertyObject** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  TComPropertyObject owner = ObjectOf(GetParentItem(GetSelectedItem()));
  if (!owner) return E_INVALIDARG;
  return owner->QueryInterface(IID_OF(IPropertyObject), reinterpret_cast<void**>(out));
}

TComPropertyObject CRemoteUsersDlg::CRemoteUsersTreeElem::ObjectOf(HTREEITEM item) const {
  auto it = items_.find(item);
  return it == items_.end() ? TComPropertyObject() : it->second;
}

// Builds the tree from nothing. The root has to be inserted before the groups, because InsertGroup
// hangs them under GetRootItem(), and it is expanded last, when it has children to show.
void CRemoteUsersDlg::CRemoteUsersTreeElem::Fill() {
  DeleteAllItems();
  HTREEITEM root = InsertItem(LoadModuleString(kStrAllUsers), kImageRoot, kImageRoot, TVI_ROOT, TVI_LAST);
  for (const ComPtr<IPropertyObject>& group : kvusers::Snapshot(set_.get())) InsertGroup(group.Get());
  Expand(root, true);
  Changed();
}

// Walks the siblings while they do not sort after the text and inserts behind the last one passed.
// With children A and C, the text B passes A, stops at C and goes in after A. An equal name goes
// behind the existing one, and a text smaller than the first child keeps TVI_FIRST. This relies on
// the siblings being sorted already.
HTREEITEM CRemoteUsersDlg::CRemoteUsersTreeElem::InsertSorted(const YString& text, int32_t image,
                                                              HTREEITEM parent) {
  HTREEITEM after = TVI_FIRST;
  for (HTREEITEM child = GetChildItem(parent); child != nullptr; child = GetNextSiblingItem(child)) {
    if (CompareNatural(GetItemText(child).c_str(), text.c_str(), true) > 0) break;
    after = child;
  }
  return InsertItem(text, image, image, parent, after);
}

void CRemoteUsersDlg::CRemoteUsersTreeElem::InsertGroup(IPropertyObject* group) {
  HTREEITEM item = InsertSorted(kvusers::NameOf(group), kImageGroup, GetRootItem());
  if (item == nullptr) return;
  items_[item] = TComPropertyObject(group);
  // A user who belongs to two groups gets two items, so items_ can hold the same object under
  // several handles. Code looking for a user's item must therefore also check the parent.
  for (const ComPtr<IPropertyObject>& user : kvusers::Snapshot(kvusers::MembersOf(group).get())) {
    HTREEITEM user_item = InsertSorted(kvusers::NameOf(user.Get()), kImageUser, item);
    if (user_item != nullptr) items_[user_item] = TComPropertyObject(user.Get());
  }
  EnsureVisible(item);
}

// Takes handles collected beforehand: DeleteItem runs the listener that erases from items_, which
// would invalidate an iterator standing on that entry.
void CRemoteUsersDlg::CRemoteUsersTreeElem::DeleteItems(std::vector<HTREEITEM> items) {
  while (!items.empty()) {
    DeleteItem(items.back());
    items.pop_back();
  }
}

HRESULT CRemoteUsersDlg::CRemoteUsersTreeElem::ReceivePostC(const TModifyPost& post) {
  // Posts that arrive before the window exists can be dropped, because Fill reads the whole set
  // when it is created.
  if (GetWindow(true) == nullptr) return S_OK;
  ComPtr<IPropertyObject> object = AsObject(post.GetObject());
  if (!object) return S_OK;
  const int32_t action = post.GetAction();
  if (action == kPostJoinedSet) {
    InsertGroup(object.Get());
  } else if (action == kPostDestroyed || action == kPostLeftSet) {
    // The object may be shown more than once, so the whole map is searched and the matches are
    // deleted afterwards.
    std::vector<HTREEITEM> gone;
    for (auto& [item, shown] : items_)
      if (shown.get() == object.Get()) gone.push_back(item);
    DeleteItems(gone);
  } else if (action == kPostMemberJoined || action == kPostMemberLeft || action == kPostMemberChanged) {
    ComPtr<IPropertyObject> member = AsObject(post.GetSecondObject());
    // A group also reports changes of its own under these actions: only
    // users are shown under a group.
    if (!member || !kvusers::IsUser(member.Get())) return S_OK;
    // A change runs this block and the next one, so a renamed user is taken out and inserted again
    // with its new text at its new sorted place. A leave runs only this block, a join only the
    // next.
    if (action != kPostMemberJoined) {
      std::vector<HTREEITEM> gone;
      // The parent is compared too, so the user's items under other groups stay.
      for (auto& [item, shown] : items_)
        if (shown.get() == member.Get() && ObjectOf(GetParentItem(item)).get() == object.Get()) gone.push_back(item);
      DeleteItems(gone);
    }
    if (action != kPostMemberLeft) {
      for (auto& [item, shown] : items_) {
        if (shown.get() != object.Get()) continue;
        HTREEITEM user_item = InsertSorted(kvusers::NameOf(member.Get()), kImageUser, item);
        if (user_item != nullptr) {
          items_[user_item] = TComPropertyObject(member.Get());
          EnsureVisible(user_item);
        }
        // The group has been found and its member added; stopping here also ends the walk over a
        // map that has just grown.
        break;
      }
    }
  } else {
    return S_OK;
  }
  // Reached only when the post's action was one of those handled above, so unrelated posts do not
  // trigger the listener.
  Changed();
  return S_OK;
}

bool CRemoteUsersDlg::CRemoteUsersTreeElem::CreateElem(HWND parent) {
  if (GetWindow(true) != nullptr) return true;
  // WM_CREATE arrives inside this call, so the tree is already filled and registered as a drop
  // target when it returns.
  HWND window = CreateWindow(nullptr, "", kTreeStyle, CRect(0, 0, 100, 100), parent, kIdUsersTree,
                             static_cast<IWindowHandler*>(this));
  if (window == nullptr) return false;
  SetWindow(window);
  SetMinSize(CSize{100, 100});
  SetNormalSize(CSize{100, 100});
  return true;
}

// Clearing the handle makes a second call harmless, which matters because the destructor calls
// this again after an earlier close.
void CRemoteUsersDlg::CRemoteUsersTreeElem::DestroyElem() {
  if (HWND window = GetWindow(true)) ::DestroyWindow(window);
  SetWindow(nullptr);
}

LRESULT CRemoteUsersDlg::CRemoteUsersTreeElem::WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // The default handling runs first so that the control is ready to take items when Fill is called
  // for WM_CREATE.
  LRESULT result = DefWindowProc(hwnd, msg, wparam, lparam);
  if (msg == WM_CREATE) {
    // The handle is not ours yet while the creation runs.
    SetWindow(hwnd);
    const unsigned char* bitmap = nullptr;
    size_t size = 0;
    image_count_ = SUCCEEDED(FindResource(GetModuleInstance(), "BITMAP", kImagesBitmap, LANG_NEUTRAL_ID, &bitmap,
                                          &size))
                       ? kImagesInBitmap
                       : 0;
    Fill();
    RegisterDragDrop(hwnd, static_cast<IDropTarget*>(this));
  } else if (msg == WM_DESTROY) {
    // AddRef and Release count nothing here, so the registration does not keep this object alive
    // and has to end with the window.
    RevokeDragDrop(hwnd);
  } else if (msg == WM_CONTEXTMENU) {
    OnContextMenu(kvhelp::PointFromParam(lparam));
  }
  return result;
}

void CRemoteUsersDlg::CRemoteUsersTreeElem::OnContextMenu(CPoint screen) {
  HWND window = GetWindow(true);
  if (window == nullptr) return;
  if (screen.x == -1 && screen.y == -1) GetCursorPos(&screen);
  CPoint client = screen;
  ScreenToClient(window, &client);
  HTREEITEM item = HitTest(client);
  if (item == nullptr) return;
  const bool root = item == GetRootItem();
  const bool group = kvusers::IsGroup(ObjectOf(item).get());
  HMENU menu = CreatePopupMenu();
  if (menu == nullptr) return;
  // The root offers Add User and Add Group, a group offers Add User, a separator and Properties,
  // and a user offers Properties alone.
  if (root || group) AppendMenu(menu, MF_STRING, kCmdAddUser, LoadModuleString(kStrAddUser).c_str());
  if (root) AppendMenu(menu, MF_STRING, kCmdAddGroup, LoadModuleString(kStrAddGroup).c_str());
  if (group) AppendMenu(menu, kMenuSeparator, 0, nullptr);
  if (!root) AppendMenu(menu, MF_STRING, kCmdProperties, LoadModuleString(kStrPropertiesItem).c_str());
  const int32_t chosen =
      TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, screen.x, screen.y, 0, window, nullptr);
  DestroyMenu(menu);
  // A dismissed menu passes 0, which matches no command and leaves hr at S_OK.
  RunMenuCommand(chosen, item);
}

void CRemoteUsersDlg::CRemoteUsersTreeElem::RunMenuCommand(int32_t command, HTREEITEM item) {
  HWND window = GetWindow(true);
  // Taken before a dialog opens, because posts may delete the item while it is open; the object is
  // held here until the command ends.
  TComPropertyObject object = ObjectOf(item);
  HRESULT hr = S_OK;
  if (command == kCmdProperties) {
    TComPropertyObjectSet set = kvusers::NewTempSet();
    if (!set || !object || FAILED(set.insert(object.get(), true))) return;
    std::unique_ptr<CElementDialog> dialog(CreatePropertiesDialog(
        window, LoadModuleString(kStrPropertiesTitle), set.get(), environment_.Get(), false, 0, 0, nullptr));
    if (dialog) dialog->DoModal();
    return;
  }
  if (command == kCmdAddUser) {
    // From the root the object is empty, so the new user is requested without a group.
    hr = AddRemoteUser(environment_.Get(), kvusers::IsGroup(object.get()) ? object.get() : nullptr);
  } else if (command == kCmdAddGroup) {
    hr = AddRemoteGroup(environment_.Get());
  }
  if (FAILED(hr)) TErrorReporter::ErrorMessageBox(hr, window, "", "", "");
}

bool CRemoteUsersDlg::CRemoteUsersTreeElem::IsClassOf(std::string_view class_name) const {
  return class_name == "CRemoteUsersTreeElem" || CWindowDialogElem::IsClassOf(class_name);
}

bool CRemoteUsersDlg::CRemoteUsersTreeElem::AcceptsInput(std::string_view text) const {
  // An empty text is valid input and clears the selection; other text must be the path of an
  // existing item.
  return text.empty() || FindItem(text) != nullptr;
}

bool CRemoteUsersDlg::CRemoteUsersTreeElem::PutInput(std::string_view text) {
  if (!AcceptsInput(text)) return false;
  SelectItem(text.empty() ? nullptr : FindItem(text));
  Changed();
  return true;
}

void CRemoteUsersDlg::CRemoteUsersTreeElem::OnBeginDrag(HTREEITEM item) {
  TComPropertyObject object = ObjectOf(item);
  // The root has no object and so cannot be dragged.
  if (!object) return;
  // Remembered before the drag starts, because the drop can change the tree under the item.
  TComPropertyObject group = ObjectOf(GetParentItem(item));
  HRESULT hr = S_OK;
  DWORD effect = DROPEFFECT_NONE;
  TComPropertyObjectSet set = kvusers::NewTempSet();
  ComPtr<CDragDropDataObject> data = ComPtr<CDragDropDataObject>::Adopt(CDragDropDataObject::Create());
  if (!set || !data) {
    hr = E_OUTOFMEMORY;
  } else if (SUCCEEDED(hr = set.insert(object.get(), true)) && SUCCEEDED(hr = data->SetObjects(set.get()))) {
    // Only a user may be moved. A group can be copied onto a target but not taken out of its
    // place.
    const DWORD allowed = DROPEFFECT_COPY | (kvusers::IsUser(object.get()) ? DROPEFFECT_MOVE : 0);
    // Both fields are valid only while DoDragDrop runs. The drag methods below read them during
    // that call to recognise this tree's own drag and the group it came from.
    own_drag_ = true;
    drag_group_ = group;
    hr = DoDragDrop(data.Get(), data.Get(), allowed, &effect);
    own_drag_ = false;
    drag_group_ = TComPropertyObject();
  }
  if (FAILED(hr)) {
    TErrorReporter::ErrorMessageBox(hr, GetWindow(true), "", "", "");
    return;
  }
  // The source completes the move. Drop has already inserted the user into the new group, so in
  // between it is in both groups rather than in neither. A dragged group has no mapped parent, so
  // nothing is erased for it.
  if ((effect & DROPEFFECT_MOVE) != 0 && group) kvusers::MembersOf(group.get()).erase(object.get(), true, true);
}

HRESULT CRemoteUsersDlg::CRemoteUsersTreeElem::QueryInterface(REFIID riid, void** out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  if (riid != IID_OF(IUnknown) && riid != IID_OF(IDropTarget)) return E_NOINTERFACE;
  *out = static_cast<IDropTarget*>(this);
  AddRef();
  return S_OK;
}

HTREEITEM CRemoteUsersDlg::CRemoteUsersTreeElem::ItemAt(POINTL point) const {
  // Drop points come in screen coordinates, while HitTest expects client ones.
  CPoint client{point.x, point.y};
  HWND window = GetWindow(true);
  if (window == nullptr) return nullptr;
  ScreenToClient(window, &client);
  return HitTest(client);
}

TComPropertyObject CRemoteUsersDlg::CRemoteUsersTreeElem::GroupAt(HTREEITEM item) const {
  // A user's parent is a group and the root has no parent, so both fail this test and only items
  // directly under the root pass.
  if (item == nullptr || GetParentItem(item) != GetRootItem()) return {};
  return ObjectOf(item);
}

HRESULT CRemoteUsersDlg::CRemoteUsersTreeElem::DragEnter(IDataObject* data, DWORD keys, POINTL, DWORD* effect) {
  if (effect == nullptr) return E_INVALIDARG;
  // The dragged objects are read through an in-process format, so a source in another process is
  // refused at once.
  if (!IsSourceInproc(data)) return E_INVALIDARG;
  const bool ctrl = (keys & MK_CONTROL) != 0;
  if (IsCLSIDPresent(data, CLSID_RemoteUsersRights)) {
    *effect = DROPEFFECT_MOVE;
  } else if (IsCLSIDPresent(data, CLSID_RemoteUser)) {
    *effect = ctrl ? DROPEFFECT_MOVE : DROPEFFECT_COPY;
  } else if (IsCLSIDPresent(data, CLSID_RemoteUsersGroup) && !ctrl && !own_drag_) {
    *effect = DROPEFFECT_COPY;
  } else {
    return E_INVALIDARG;
  }
  return S_OK;
}

HRESULT CRemoteUsersDlg::CRemoteUsersTreeElem::DragOver(DWORD keys, POINTL point, DWORD* effect) {
  if (effect == nullptr) return E_INVALIDARG;
  // Only a drag that began in this tree is judged by the item under the cursor.
  if (!own_drag_) return S_OK;
  TComPropertyObject group = GroupAt(ItemAt(point));
  if (!group) return E_INVALIDARG;
  const bool ctrl = (keys & MK_CONTROL) != 0;
  // Moving a user onto the group it comes from would only take it out.
  if (ctrl && drag_group_ && group.get() == drag_group_.get()) {
    *effect = DROPEFFECT_NONE;
    return S_OK;
  }
  *effect = ctrl ? DROPEFFECT_MOVE : DROPEFFECT_COPY;
  return S_OK;
}

HRESULT CRemoteUsersDlg::CRemoteUsersTreeElem::Drop(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) {
  if (data == nullptr || effect == nullptr) return E_INVALIDARG;
  const bool ctrl = (keys & MK_CONTROL) != 0;
  // Rights objects are not stored in a group: nothing is inserted, and the source only learns that
  // the effect was a move.
  if (IsCLSIDPresent(data, CLSID_RemoteUsersRights)) {
    *effect = DROPEFFECT_MOVE;
    return S_OK;
  }
  HTREEITEM item = ItemAt(point);
  TComPropertyObject group = GroupAt(item);
  // Only a group takes users: a drop on the root, on a user or beside the
  // items changes nothing.
  if (!group || (ctrl && drag_group_ && group.get() == drag_group_.get())) {
    *effect = DROPEFFECT_NONE;
    return S_OK;
  }
  FORMATETC format;
  format.cfFormat = GetDragDropFormatInproc();
  format.dwAspect = DVASPECT_CONTENT;
  format.lindex = 0;
  format.tymed = TYMED_ISTORAGE;
  STGMEDIUM medium;
  ComPtr<IPropertyObjectSet> objects;
  // The medium is released only after a successful GetData, and only once the objects have been
  // read from it.
  if (SUCCEEDED(data->GetData(&format, &medium))) {
    ReadFromDragDropStorage(medium, &objects);
    ReleaseStgMedium(&medium);
  }
  if (!objects || objects->count() == 0) {
    *effect = DROPEFFECT_NONE;
    return E_INVALIDARG;
  }
  TComPropertyObjectSet users = kvusers::MembersOf(group.get());
  for (const ComPtr<IPropertyObject>& o : kvusers::Snapshot(objects.Get())) {
    // Stops at the first failure; objects inserted before it stay in the group. Reporting no
    // effect keeps the source from erasing the user from its old group.
    HRESULT hr = users.insert(o.Get(), true);
    if (FAILED(hr)) {
      *effect = DROPEFFECT_NONE;
      return hr;
    }
  }
  *effect = ctrl ? DROPEFFECT_MOVE : DROPEFFECT_COPY;
  return S_OK;
}
