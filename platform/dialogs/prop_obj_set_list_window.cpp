#include "platform/dialogs/prop_obj_set_list_window.h"

#include <algorithm>

#include "platform/com/clipboard.h"
#include "platform/dialogs/print_sink.h"
#include "platform/framework/map_factory.h"
#include "platform/framework/propclass/property_class_wrappers.h"
#include "platform/framework/property_proxy.h"
#include "platform/framework/stored_value.h"
#include "platform/framework/image_index.h"
#include "platform/host/host_calls.h"
#include "platform/ui/window.h"

namespace {

// The value flag of a property that does not apply to the object: its cell
// stays empty.
constexpr uint32_t kValueNotApplicable = 4;
constexpr int32_t kColumnWidth = 100;

}  // namespace

TPropObjSetListWindow::TPropObjSetListWindow() : events_(this) {}

TPropObjSetListWindow::~TPropObjSetListWindow() { StopFollowing(); }

void TPropObjSetListWindow::StopFollowing() {
  if (set_) events_.Detach(set_.Get());
}

HRESULT TPropObjSetListWindow::SetObject(IPropertyObjectSet* set, const CLSID& clsid, const YString& title) {
  StopFollowing();
  set_ = set;
  clsid_ = clsid;
  title_ = title;
  factory_.Reset();
  if (set_) {
    KVCoGetClassObject(clsid, &factory_, environment_.Get());
    HRESULT hr = events_.Attach(set_.Get());
    if (FAILED(hr)) return hr;
  }
  all_ids_.clear();
  if (factory_) {
    if (TMapPropertyObjectFactory* map = factory_->GetMapFactoryImpl())
      for (const TIfacePropertyProxy* entry : map->SheetEntries()) all_ids_.push_back(entry->GetPropID());
  }
  Rebuild();
  return S_OK;
}

HRESULT TPropObjSetListWindow::GetCollection(IPropertyObjectSet** out) {
  if (out == nullptr) return E_POINTER;
  *out = set_.Get();
  if (*out == nullptr) return S_FALSE;
  (*out)->AddRef();
  return S_OK;
}

int32_t TPropObjSetListWindow::GetColumnCount(bool) { return static_cast<int32_t>(all_ids_.size()); }

int32_t TPropObjSetListWindow::ColumnToPropertyId(int32_t column) {
  if (column < 0 || column >= static_cast<int32_t>(all_ids_.size())) return -1;
  return all_ids_[column];
}

int32_t TPropObjSetListWindow::PropertyIdToColumn(int32_t id) {
  for (int32_t c = 0, n = GetColumnCount(false); c < n; ++c)
    if (ColumnToPropertyId(c) == id) return c;
  return -1;
}

uint32_t TPropObjSetListWindow::get_extra_value_flags(int32_t) { return 0; }

bool TPropObjSetListWindow::Filter(IPropertyObject*) { return true; }

void TPropObjSetListWindow::BuildColumns() {
  while (CListCtrl::GetColumnCount() > 0) DeleteColumn(0);
  TMapPropertyObjectFactory* map = factory_ ? factory_->GetMapFactoryImpl() : nullptr;
  for (int32_t c = 0, n = GetColumnCount(false); c < n; ++c) {
    const TIfacePropertyProxy* entry = map != nullptr ? map->FindSheetEntry(ColumnToPropertyId(c)) : nullptr;
    std::string caption = entry != nullptr ? entry->GetCaption() : std::string();
    LVCOLUMN column;
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    column.fmt = LVCFMT_LEFT;
    column.cx = kColumnWidth;
    column.pszText = caption.data();
    InsertColumn(c, column);
  }
}

std::string TPropObjSetListWindow::CellText(IPropertyObject* object, int32_t column) {
  const int32_t id = ColumnToPropertyId(column);
  if (object == nullptr || id < 0) return {};
  const uint32_t flags = object->get_value_flags(id) | get_extra_value_flags(id);
  if (flags & kValueNotApplicable) return {};
  TStoredBinValue value;
  if (object->get_Value(id, &value, 0) != S_OK) return {};
  YString text;
  TComPropertyClass property_class(factory_.Get(), id);
  if (!property_class || FAILED(property_class.as_text(text, value, value.GetDescr(), flags, environment_.Get())))
    return {};
  return text;
}

void TPropObjSetListWindow::WriteRow(int32_t row, IPropertyObject* object) {
  for (int32_t c = 0, n = GetColumnCount(false); c < n; ++c) SetItemText(row, c, CellText(object, c));
}

void TPropObjSetListWindow::AddRow(IPropertyObject* object) {
  if (!Filter(object)) return;
  int32_t image = -1;
  ComPtr<IPropertyObjectImageIndex> pictured;
  if (SUCCEEDED(object->QueryInterface(IID_OF(IPropertyObjectImageIndex), pictured.AsVoidOut())) && pictured)
    pictured->GetImageIndex(nullptr, &image);
  const int32_t row = InsertItem(GetItemCount(), CellText(object, 0), image, reinterpret_cast<LPARAM>(object));
  if (row >= 0) WriteRow(row, object);
}

void TPropObjSetListWindow::Rebuild() {
  DeleteAllItems();
  BuildColumns();
  if (!set_) return;
  for (uint32_t i = 0, n = set_->count(); i < n; ++i) {
    ComPtr<IPropertyObject> object;
    if (set_->get_at(i, &object) == S_OK && object) AddRow(object.Get());
  }
}

IPropertyObject* TPropObjSetListWindow::GetRowObject(int32_t row) const {
  if (row < 0 || row >= GetItemCount()) return nullptr;
  return reinterpret_cast<IPropertyObject*>(GetItemData(row));
}

int32_t TPropObjSetListWindow::FindRow(IPropertyObject* object) const {
  if (object == nullptr) return -1;
  LVFINDINFO find;
  find.flags = LVFI_PARAM;
  find.lParam = reinterpret_cast<LPARAM>(object);
  return CListCtrl::FindItem(find);
}

HRESULT TPropObjSetListWindow::ReceivePostC(const TModifyPost& post) {
  if (!set_ || post.GetSource() != static_cast<IUnknown*>(set_.Get())) return S_OK;
  ComPtr<IPropertyObject> object;
  if (IUnknown* o = post.GetObject()) o->QueryInterface(IID_OF(IPropertyObject), object.AsVoidOut());
  if (!object) return S_OK;
  const int32_t action = post.GetAction();
  const int32_t row = FindRow(object.Get());
  if (action == kActionErased || action == kActionDestroyed) {
    if (row >= 0) DeleteItem(row);
  } else if (action == kActionInserted) {
    if (row < 0) AddRow(object.Get());
  } else if (row >= 0) {
    // A changed object may no longer pass the filter, or show new texts.
    if (!Filter(object.Get()))
      DeleteItem(row);
    else
      WriteRow(row, object.Get());
  } else if (action > 0 && set_->contains(object.Get()) == S_OK) {
    AddRow(object.Get());
  }
  return S_OK;
}

HRESULT TPropObjSetListWindow::GetSelItems(IPropertyObjectSet** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  ComPtr<IPropertyObjectSet> selected;
  HRESULT hr = KVCoCreatePropertyObjectSet(nullptr, &selected);
  if (FAILED(hr)) return hr;
  for (int32_t row = GetNextItem(-1, LVNI_SELECTED); row >= 0; row = GetNextItem(row, LVNI_SELECTED)) {
    hr = selected->insert(GetRowObject(row), 0, nullptr, -1);
    if (FAILED(hr)) return hr;
  }
  *out = selected.Detach();
  return S_OK;
}

HRESULT TPropObjSetListWindow::SetSelItems(IPropertyObjectSet* items, int32_t flags, bool replace, int32_t* first) {
  if (first != nullptr) *first = -1;
  if (items == nullptr) return E_INVALIDARG;
  if (replace)
    for (int32_t row = GetNextItem(-1, LVNI_SELECTED); row >= 0; row = GetNextItem(row, LVNI_SELECTED))
      SetItemState(row, 0, LVIS_SELECTED);
  int32_t first_row = -1;
  for (uint32_t i = 0, n = items->count(); i < n; ++i) {
    ComPtr<IPropertyObject> object;
    if (items->get_at(i, &object) != S_OK) continue;
    const int32_t row = FindRow(object.Get());
    if (row < 0) continue;
    SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
    if (first_row < 0 || row < first_row) first_row = row;
  }
  if (first_row >= 0 && (flags & 1)) SetItemState(first_row, LVIS_FOCUSED, LVIS_FOCUSED);
  if (first != nullptr) *first = first_row;
  return S_OK;
}

std::string TPropObjSetListWindow::HeaderLine() {
  std::string line;
  for (int32_t c = 0, n = GetColumnCount(false); c < n; ++c) {
    if (c > 0) line += '\t';
    line += GetColumnText(c);
  }
  return line;
}

std::string TPropObjSetListWindow::RowLine(int32_t row) {
  std::string line;
  for (int32_t c = 0, n = GetColumnCount(false); c < n; ++c) {
    if (c > 0) line += '\t';
    line += GetItemText(row, c);
  }
  return line;
}

HRESULT TPropObjSetListWindow::PrintRows() {
  TPrintedDocument document;
  document.title = title_;
  if (document.title.empty() && GetSafeHwnd() != nullptr) {
    char text[256] = {};
    GetWindowText(GetSafeHwnd(), text, sizeof text);
    document.title = text;
  }
  document.lines.push_back(HeaderLine());
  // The selection when there is one, else every row.
  const bool selected_only = GetSelectedCount() > 0;
  for (int32_t row = 0; row < GetItemCount(); ++row)
    if (!selected_only || (GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED)) document.lines.push_back(RowLine(row));
  KVPrintDocument(std::move(document));
  return S_OK;
}

HRESULT TPropObjSetListWindow::DeleteSelected() {
  ComPtr<IPropertyObjectSet> selected;
  HRESULT hr = GetSelItems(&selected);
  if (FAILED(hr)) return hr;
  if (selected->count() == 0) return S_FALSE;
  return KVCoDeleteObjects(selected.Get(), environment_.Get(), true);
}

HRESULT TPropObjSetListWindow::CopySelected() {
  if (GetSelectedCount() == 0) return S_FALSE;
  TClipboardStream text(GetSafeHwnd(), false);
  text << HeaderLine() << "\r\n";
  for (int32_t row = GetNextItem(-1, LVNI_SELECTED); row >= 0; row = GetNextItem(row, LVNI_SELECTED))
    text << RowLine(row) << "\r\n";
  ComPtr<IDataObject> data;
  HRESULT hr = KVCreateGlobalMemDataObject(text.GetMemHandle(), &data, CF_TEXT);
  if (FAILED(hr)) return hr;
  return OleSetClipboard(data.Get());
}

bool TPropObjSetListWindow::OnListCommand(UINT id) {
  switch (id) {
    case ID_FILE_PRINT_COMMAND:
      PrintRows();
      return true;
    case ID_EDIT_CLEAR_COMMAND:
      DeleteSelected();
      return true;
    case ID_EDIT_COPY_COMMAND:
      CopySelected();
      return true;
    default:
      return false;
  }
}

LRESULT TPropObjSetListWindow::WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_COMMAND && OnListCommand(static_cast<UINT>(wparam & 0xFFFF))) return 0;
  if (msg == WM_DESTROY) StopFollowing();
  return CListCtrl::WindowProc(hwnd, msg, wparam, lparam);
}
