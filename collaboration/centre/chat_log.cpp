// The chat log of a conversation and the splitter that puts it above the
// input.
#include "collaboration/centre/centre_settings.h"
#include "collaboration/centre/chat_elements.h"
#include "collaboration/messages/message_model.h"
#include "framework/module/module_instance.h"
#include "framework/propobj/property_access.h"
#include "framework/strings/module_string.h"
#include "platform/com/module_bitmaps.h"
#include "platform/dialogs/popup_menu.h"
#include "platform/framework/com_object.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

namespace {

constexpr DWORD kLogStyle = 0x503108C4;

// A picture to put into the log: hands out its bitmap as CF_BITMAP; the
// medium keeps the object alive instead of owning the bitmap.
class TBitmapPicture : public TComObjectRoot, public IDataObject {
 public:
  // Takes over the bitmap, which the destructor releases. Null is allowed: QueryGetData then
  // refuses every format.
  explicit TBitmapPicture(HBITMAP bitmap) : bitmap_(bitmap) {}
  virtual ~TBitmapPicture() {
    STGMEDIUM medium;
    medium.tymed = TYMED_GDI;
    medium.hBitmap = bitmap_;
    if (bitmap_ != nullptr) ReleaseStgMedium(&medium);
  }
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) { return kv::QueryInterfaceList<IDataObject>(this, iid, ppv); }
  // The requested tymed is a set of bits, so a caller may offer several media at once. TYMED_GDI |
  // TYMED_HGLOBAL is 16 | 1 = 17, and 17 & 16 is not zero, so it is accepted; TYMED_HGLOBAL alone
  // gives DV_E_TYMED.
  HRESULT QueryGetData(FORMATETC* format) override {
    if (format == nullptr) return E_INVALIDARG;
    if (bitmap_ == nullptr || format->cfFormat != CF_BITMAP) return DV_E_FORMATETC;
    return (format->tymed & TYMED_GDI) != 0 ? S_OK : DV_E_TYMED;
  }
  HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (medium == nullptr) return E_INVALIDARG;
    HRESULT hr = QueryGetData(format);
    if (hr != S_OK) return hr;
    medium->tymed = TYMED_GDI;
    medium->hBitmap = bitmap_;
    medium->pUnkForRelease = static_cast<IDataObject*>(this);
    // This reference belongs to the medium. ReleaseStgMedium calls Release on pUnkForRelease and
    // leaves the bitmap alone, so without the AddRef the receiver would drop a reference that
    // someone else holds.
    AddRef();
    return S_OK;
  }

 private:
  HBITMAP bitmap_;
};

ComPtr<IDataObject> LoadPicture(uint32_t bitmap) {
  TComObject<TBitmapPicture>* made = nullptr;
  if (FAILED(TComObject<TBitmapPicture>::Create(&made, kv::LoadModuleBitmap(GetModuleInstance(), bitmap)))) return {};
  return ComPtr<IDataObject>::Adopt(static_cast<IDataObject*>(made));
}

// Stores one dimension of a splitter in one setting. height_ chooses which: the other dimension
// reads as 0 and is ignored by Save. The environment and key are kept as plain pointers, so both
// must outlive this object.
class TSettingSplitterSize : public ISplitterSize {
 public:
  TSettingSplitterSize(IUnknown* environment, const char* key, int32_t default_value, bool height)
      : environment_(environment), key_(key), default_(default_value), height_(height) {}
  void Save(int32_t width, int32_t height) override {
    centre::WriteCentreSetting(environment_, key_, height_ ? height : width);
  }
  int32_t GetWidth() const override { return height_ ? 0 : Read(); }
  int32_t GetHeight() const override { return height_ ? Read() : 0; }
  uint32_t GetFlags() const override { return 0; }

 private:
  // A negative stored value is raised to 0, so -5 reads as 0.
  int32_t Read() const { return std::max(centre::ReadCentreSetting(environment_, key_, default_), 0); }
  IUnknown* environment_;
  const char* key_;
  int32_t default_;
  bool height_;
};

}  // namespace

// --- The chat log --------------------------------------------------------------

CMsgRichEditElem::CMsgRichEditElem(IPropertyObject* peer, IUnknown* environment, int32_t id, HINSTANCE instance)
    : CControlElem(id, instance, CSize{0, 0}, CSize{100, 200}),
      peer_(peer),
      incoming_picture_(LoadPicture(centre::kBitmapIncoming)),
      outgoing_picture_(LoadPicture(centre::kBitmapOutgoing)),
      environment_(environment),
      pending_(TComPropertyObjectSet::NewObj(1, false)) {
  // The collection covers the messages of all conversations; AddMessage picks out the ones for
  // this peer. If it can't be had, the log still works but neither loads messages nor listens for
  // them.
  KVCoGetClassCollection(CLSID_MsgUser_Message, nullptr, &messages_);
}

CMsgRichEditElem::~CMsgRichEditElem() {
  // Detached before the window goes, so that no post can reach AddMessage while the log is being
  // torn down.
  messages_events_.DetachAll();
  if (log_.GetSafeHwnd() != nullptr) DestroyWindow(log_.GetSafeHwnd());
}

bool CMsgRichEditElem::CreateControl(HWND host) {
  CRect rect;
  ::GetWindowRect(host, &rect);
  if (!log_.Create(kLogStyle, CRect(0, 0, rect.Width(), rect.Height()), host, GetCtrlId())) return false;
  // Stored messages are loaded before the subscription starts, so posts raised by the loading
  // don't come back through ReceivePostC. A failed load doesn't fail the control.
  LoadMessages();
  if (messages_) messages_events_.Attach(messages_.Get());
  return true;
}

// Returns 1 when there is no collection or no incoming message, otherwise the result of the last
// AddMessage. A message skipped with S_FALSE doesn't stop the loop; the first real failure does.
HRESULT CMsgRichEditElem::LoadMessages() {
  if (!messages_) return 1;
  HRESULT result = 1;
  // Collected first: showing a message marks it read, which posts.
  std::vector<ComPtr<IPropertyObject>> incoming;
  for (uint32_t i = 0; i < messages_->count(); ++i) {
    ComPtr<IPropertyObject> message;
    if (messages_->get_at(i, &message) == S_OK && message &&
        GetPropertyULong(message.Get(), kMessageDirection) == kMessageIncoming)
      incoming.push_back(message);
  }
  for (const ComPtr<IPropertyObject>& message : incoming) {
    result = AddMessage(message.Get());
    if (FAILED(result)) break;
  }
  return result;
}

// Checks that the message belongs to this conversation, writes it at the end of the log, then
// marks it read or keeps it in pending_ until the log is shown. S_FALSE means it was left out.
HRESULT CMsgRichEditElem::AddMessage(IPropertyObject* message) {
  if (message == nullptr) return E_POINTER;
  const MessageFields fields = ReadMessage(message);
  const uint32_t direction = fields.direction;
  const bool readed = fields.readed;
  const YString local_name = centre::LocalChatName(environment_);
  // Without a peer the local user is the partner, so the log takes incoming messages from that
  // name and outgoing messages to it.
  const YString partner = peer_ ? GetPropertyString(peer_.Get(), kMsgUserName) : local_name;
  const YString& from = fields.from;
  if (direction == kMessageIncoming) {
    // The pending_ test keeps out a message that was already written while the log was hidden: it
    // is still unread, so readed alone would let it in twice.
    if (from != partner || readed || pending_.get()->contains(message) == S_OK) return S_FALSE;
  } else if (direction == kMessageOutgoing) {
    if (fields.to != partner || (peer_ && from != local_name)) return S_FALSE;
  } else if (direction == kMessageTransit) {
    return S_FALSE;
  }
  if (log_.GetSafeHwnd() == nullptr) return E_UNEXPECTED;

  CHARRANGE saved;
  // Inserting moves the selection, so the user's own is saved here and put back below. Text is
  // added only at the end, which leaves the saved positions valid.
  log_.GetSel(saved);
  log_.SetSel(log_.GetTextLength(), log_.GetTextLength());
  HRESULT result = E_UNEXPECTED;
  if (direction == kMessageIncoming) result = InsertPicture(incoming_picture_.Get());
  else if (direction == kMessageOutgoing) result = InsertPicture(outgoing_picture_.Get());
  Append(fields.time.AsString(3, 0, nullptr, nullptr) + " ", CFE_ITALIC);
  Append(std::string(from) + ":\r\n", CFE_BOLD);
  Append(std::string(fields.text) + "\r\n", 0);
  log_.SetSel(saved.cpMin, saved.cpMax);
  // The scroll is relative, so moving by the total number of lines reaches the bottom from any
  // position; the control stops at the last line.
  log_.LineScroll(log_.GetLineCount());

  // IsWindowVisible also looks at the parent windows, so a log inside a hidden parent counts as
  // hidden although its own style says visible. Its message then waits in pending_ for
  // MarkShownRead.
  if (IsWindowVisible(log_.GetSafeHwnd()) || readed) {
    const uint8_t one = 1;
    SetPropertyRaw(message, kMessageReaded, &one, true, 0, nullptr);
  } else {
    result = pending_.get()->insert(message, 0, nullptr, -1);
  }
  return result;
}

// Puts text at the end in the given effects. The format is set on the empty selection first, so
// that the inserted text takes it.
void CMsgRichEditElem::Append(const std::string& text, DWORD effects) {
  log_.SetSel(log_.GetTextLength(), log_.GetTextLength());
  CHARFORMAT format = log_.GetDefaultCharFormat();
  // Only bold and italic are in the mask, so effects of 0 switch both off while font, size and
  // colour stay as they are.
  format.dwMask = CFM_BOLD | CFM_ITALIC;
  format.dwEffects = effects;
  log_.SetSelectionCharFormat(format);
  log_.ReplaceSel(text, false);
}

HRESULT CMsgRichEditElem::InsertPicture(IDataObject* picture) {
  if (log_.GetSafeHwnd() == nullptr) return E_POINTER;
  return log_.InsertObject(picture);
}

void CMsgRichEditElem::MarkShownRead(bool shown) {
  if (!shown) return;
  std::vector<ComPtr<IPropertyObject>> shown_messages;
  for (uint32_t i = 0; i < pending_.count(); ++i) {
    ComPtr<IPropertyObject> message;
    if (pending_.get()->get_at(i, &message) == S_OK && message) shown_messages.push_back(message);
  }
  // The set is emptied before the messages are marked, because marking posts; the local vector
  // keeps them alive meanwhile.
  pending_.get()->flush(1, nullptr);
  const uint8_t one = 1;
  for (const ComPtr<IPropertyObject>& message : shown_messages)
    SetPropertyRaw(message.Get(), kMessageReaded, &one, true, 0, nullptr);
}

// Insertions for other conversations arrive here too and are turned away by AddMessage, whose
// result is therefore not passed on.
HRESULT CMsgRichEditElem::ReceivePostC(const TModifyPost& post) {
  if (post.GetAction() != kActionInserted || post.GetObject() == nullptr) return S_OK;
  ComPtr<IPropertyObject> message;
  if (SUCCEEDED(post.GetObject()->QueryInterface(IID_OF(IPropertyObject), message.AsVoidOut())) && message)
    AddMessage(message.Get());
  return S_OK;
}

void CMsgRichEditElem::OnContextMenu(CPoint point) {
  HMENU menu = CreatePopupMenu();
  AppendMenu(menu, MF_STRING | (log_.HasSelection() ? 0 : MF_GRAYED | MF_DISABLED), centre::kCopyCommand,
             LoadModuleString(centre::strings::kCopy).c_str());
  AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenu(menu, MF_STRING, centre::kSelectAllCommand, LoadModuleString(centre::strings::kSelectAll).c_str());
  // TPM_RETURNCMD makes the call return the chosen command instead of sending WM_COMMAND. It
  // returns 0 when the menu is dismissed, which matches neither command below.
  const int32_t chosen =
      TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, point.x, point.y, 0, log_.GetSafeHwnd(), nullptr);
  DestroyMenu(menu);
  if (chosen == static_cast<int32_t>(centre::kSelectAllCommand)) log_.SetSel(0, -1);
  else if (chosen == static_cast<int32_t>(centre::kCopyCommand)) SendMessage(log_.GetSafeHwnd(), WM_COPY, 0, 0);
}

// --- The chat splitter ---------------------------------------------------------

CMsgSplitter::CMsgSplitter(IUnknown* environment, IPropertyObject* peer)
    : CKVSplitterWnd(1),
      log_(peer, environment, AFX_IDW_PANE_FIRST, GetModuleInstance()),
      input_(AFX_IDW_PANE_FIRST + 16, GetModuleInstance()),
      environment_(environment) {
  // The panes are stacked, so only a height is stored.
  SetSplitterSize(new TSettingSplitterSize(environment, centre::kSendSplitterKey, centre::kSendSplitterDefault, true));
}

CMsgSplitter::~CMsgSplitter() {
  // Destroyed here, while log_ and input_ still exist, since their windows are children of this
  // one.
  if (GetSafeHwnd() != nullptr) DestroyWindow(GetSafeHwnd());
}

bool CMsgSplitter::Create(HWND parent, DWORD style, int32_t id) {
  // Splitter panes are found by id, AFX_IDW_PANE_FIRST + row * 16 + column. Row 1, column 0 gives
  // +16, the id the constructor hands to input_. Both panes must exist before RecalcLayout.
  if (!CreateStatic(parent, 2, 1, style, id)) return false;
  if (!log_.CreateElem(GetSafeHwnd()) || !input_.CreateElem(GetSafeHwnd())) return false;
  RecalcLayout();
  return true;
}

HRESULT CMsgSplitter::GetInputText(YString* text) {
  if (text == nullptr) return E_POINTER;
  if (input_.GetControlWindow() == nullptr) return E_FAIL;
  *text = YString(input_.Edit().GetText());
  return S_OK;
}

HRESULT CMsgSplitter::SetInputText(const YString& text) {
  if (input_.GetControlWindow() == nullptr) return E_FAIL;
  input_.Edit().SetText(std::string(text));
  return S_OK;
}

HRESULT CMsgSplitter::SaveLayout() {
  // Uses the same key as the TSettingSplitterSize set in the constructor, so the saved height is
  // the one read back later.
  centre::WriteCentreSetting(environment_, centre::kSendSplitterKey, GetRowHeight());
  return S_OK;
}

LRESULT CMsgSplitter::WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // Passes the panes' commands and notifications to the parent window, and returns its answer
  // because senders of WM_NOTIFY may depend on it.
  if (msg == WM_COMMAND || msg == WM_NOTIFY) {
    HWND parent = GetParent(hwnd);
    return parent != nullptr ? SendMessage(parent, msg, wparam, lparam) : 0;
  }
  return CKVSplitterWnd::WindowProc(hwnd, msg, wparam, lparam);
}
