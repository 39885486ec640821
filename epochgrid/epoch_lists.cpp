/*
 * Runs two linked list views over the raw epochs of a GPS occupation. The epochs list reads one
 * record per epoch and owns it through its row; the contents list is given such rows by SetEpochs
 * and adds a row per signal that borrows the record, so it must be emptied before the epoch rows
 * go. Cell texts are produced on demand when the control asks for them. Enabling and disabling
 * writes bytes into the occupation's flag array, and the grey state of rows is read from it. The
 * shared base handles menus, commands, drawing, sorting clicks and column options.
 */
#include "epochgrid/epoch_lists.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "epochgrid/epoch_cells.h"
#include "epochgrid/epoch_grid_options.h"
#include "framework/propobj/property_access.h"
#include "framework/strings/module_string.h"
#include "framework/values/typed_value.h"
#include "framework/help/help_messages.h"
#include "framework/module/module_instance.h"
#include "platform/com/clipboard.h"
#include "platform/dialogs/popup_menu.h"
#include "platform/gnssraw/split.h"
#include "platform/com/global_memory.h"
#include "platform/ui/winmisc.h"
#include "platform/dialogs/properties_dialog.h"
#include "platform/framework/execution_context.h"
#include "platform/framework/options_store.h"
#include "platform/gdi/bitmap_resources.h"
#include "platform/gdi/image_list.h"
#include "platform/gnssraw/raw_data_interfaces.h"
#include "platform/gnssraw/satellite_epoch_flags.h"
#include "platform/ui/messages.h"
#include "platform/objcore/gps_time_ms.h"
#include "platform/text/utf8_letters.h"
#include "platform/ui/wait_cursor.h"
#include "platform/ui/window.h"

namespace epochgrid {

namespace {

constexpr uint32_t kStrEpochView = 1000;
constexpr uint32_t kStrOptionsCaption = 1500;
constexpr uint32_t kStrDisableStep = 1501;
// Includes the terminator, so a cell text holds at most 999 bytes.
constexpr size_t kCellBufferSize = 1000;
constexpr uint32_t kMenuEpochs = 100;
constexpr uint32_t kMenuContents = 101;

// Each list class has one buffer that the list view copies its texts from.
char g_epoch_cell_buffer[kCellBufferSize];
char g_contents_cell_buffer[kCellBufferSize];

// Copies at most size - 1 bytes without cutting a letter.
void CopyCellText(const std::string& text, char* buffer, size_t size) {
  // size must be at least 1, as size - 1 would wrap at zero; the byte held back is for the
  // terminator written below.
  const std::string_view cut = kv::text::CutToBytes(text, size - 1);
  std::memcpy(buffer, cut.data(), cut.size());
  buffer[cut.size()] = '\0';
}

// The casts to int16_t keep the sign: 0xFFF6 becomes -10, a normal coordinate on a monitor left of
// or above the primary one. Unsigned halves would give 65526.
CPoint PointFromLParam(LPARAM lparam) {
  return CPoint{static_cast<int16_t>(lparam & 0xFFFF), static_cast<int16_t>((lparam >> 16) & 0xFFFF)};
}

}  // namespace

// The flags lie in one flat array and epoch_count takes part in the index, so readers and writers
// must pass the same count or they reach different elements. An index beyond the signed 32-bit
// range of the property counts as enabled.
bool IsSatelliteDisabled(IPropertyObject* occupation, uint32_t epoch, uint8_t code, uint32_t epoch_count) {
  const size_t index = kv::gnssraw::SatelliteEpochIndex(epoch, code, epoch_count);
  if (index > static_cast<size_t>(INT32_MAX)) return false;
  return GetPropertyByte(occupation, kPropSatelliteEpochFlags, static_cast<int32_t>(index)) != 0;
}

void SetSatelliteEpochFlag(const TComPropertyObject& occupation, size_t index, uint8_t value, POExecutionContext* ctx) {
  if (!occupation || index > static_cast<size_t>(INT32_MAX)) return;
  // One element, notified, in the command's context. LOCAL SHIM: the
  // occupation is to grow its array for an index past its end; until the
  // host model does, the array is grown here first (in the same context,
  // so the undo step shrinks it back).
  uint32_t count = 0;
  occupation->get_ValueDims(kPropSatelliteEpochFlags, &count);
  // With 100 elements and index 130 the array first grows to 131, then element 130 is written.
  if (index >= count) occupation.set_value_dims(kPropSatelliteEpochFlags, static_cast<uint32_t>(index + 1), true, ctx);
  const auto i = static_cast<int32_t>(index);
  occupation.set_value_mult(kPropSatelliteEpochFlags, i, i, TBinValue<unsigned char>(value), true, ctx);
}

void FreeEpochRowData(LPARAM data) { FreeEpochItem(reinterpret_cast<TEpochItem*>(data)); }
// Only the row item is deleted: its record pointer is borrowed from an epoch row, which owns the
// record.
void FreeContentsRowData(LPARAM data) { delete reinterpret_cast<TEpochContentsItem*>(data); }

// ---------------------------------------------------------------------------
// Shared by both lists

CEpochListBase::CEpochListBase(const char* name, IUnknown* environment, std::span<const ColumnSpec> table,
                               int32_t options_property, uint32_t row_bitmap)
    : CListCtrlWithOptions(name, environment),
      table_(table),
      options_property_(options_property),
      row_bitmap_(row_bitmap) {}

CEpochListBase::~CEpochListBase() {
  if (GetSafeHwnd() != nullptr && IsWindow(GetSafeHwnd())) ::DestroyWindow(GetSafeHwnd());
}

int32_t CEpochListBase::GetColumnCount(bool shown_only) const {
  return shown_only ? GetShownColumnCount() : static_cast<int32_t>(table_.size());
}

// 1 and 0 are the values of LVCFMT_RIGHT and LVCFMT_LEFT; an id outside the table falls back to
// left.
int32_t CEpochListBase::GetColumnFormat(int32_t id) const {
  const int32_t i = FindColumnId(table_, id);
  return i >= 0 && table_[static_cast<size_t>(i)].right_aligned ? 1 : 0;
}

// index counts the columns of the table and position the places in the list, so the two differ as
// soon as a column has been moved.
void CEpochListBase::SaveColumnOrder(int32_t index, int32_t position) {
  if (index < 0 || static_cast<size_t>(index) >= table_.size()) return;
  options_.set_value(options_property_, TBinValue<unsigned short>(static_cast<uint16_t>(position)), index, false,
                     nullptr);
  // The drag also persists within the run: the section's order and the
  // store's fallback, without a notice (no rebuild follows a drag).
  const std::string title = ColumnTitle(index);
  WriteUnsignedOption(GetName() + "\\Order of " + title, static_cast<uint32_t>(position));
  SetValue("Order of " + title, TBinValue<unsigned long>(static_cast<uint32_t>(position)), 0, false, true);
}

void CEpochListBase::SortByColumn(int32_t position) {
  // A click on the current sort column flips the direction, while another column starts ascending:
  // with column 2 at 1, clicking 2 gives -1 and clicking 5 gives column 5 at 1. SetSort has to
  // come before SortRows, which reads the sort members.
  const int32_t direction = position == sort_column_ ? -sort_direction_ : 1;
  SetSort(position, direction);
  SortRows();
}

void CEpochListBase::ApplyColumnOptions() {
  if (!options_) return;
  // The options are indexed by table place while the control is addressed by column id; hidden
  // columns are passed on as 0xFFFF.
  for (size_t i = 0; i < table_.size(); ++i)
    SetColumnPlacement(table_[i].id, GetPropertyUShort(options_.get(), options_property_, static_cast<int32_t>(i)));
}

// A sub-item number counts shown columns in their present order, so it must be mapped back to the
// table before it names a column. Cell texts, help and sorting all rely on this step.
int32_t CEpochListBase::ColumnIdOfSubItem(int32_t sub_item) const { return GetColumnId(ColumnOfShownIndex(sub_item)); }

int32_t CEpochListBase::HelpHitTest(CPoint point) const {
  LVHITTESTINFO info;
  info.pt = point;
  if (SubItemHitTest(&info) < 0 || info.iSubItem < 0) return -1;
  return HelpIdOf(table_, ColumnIdOfSubItem(info.iSubItem));
}

bool CEpochListBase::IsCommandEnabled(UINT id) const {
  switch (id) {
    // Mirrors EnableOrDisable, which works on the selected rows or, failing those, on the focused
    // one.
    case kCmdEnable:
    case kCmdDisable: return GetSelectedCount() > 0 || GetNextItem(-1, LVNI_FOCUSED) >= 0;
    case kCmdCopy:
    case kCmdOptions: return true;
    // The header menu's commands have no update handler of their own: as
    // every handled command without one, they are enabled.
    case kCmdSort:
    case kCmdResetColumns: return true;
    // kCmdSplit ends here as disabled; CEpochListCtrl answers it in its own version.
    default: return false;
  }
}

bool CEpochListBase::RunCommand(UINT id) { return OnCommand(id); }

std::string CEpochListBase::CopyText() {
  TClipboardStream stream(GetSafeHwnd(), false);
  CopyListWindowToClipboardStream(*this, GetColumnCount(true), stream);
  const auto* text = static_cast<const char*>(GlobalLock(stream.GetMemHandle()));
  // Copied while the block is locked, since the pointer is valid no longer than that. The length
  // comes from the stream and not from a terminator, and a failed lock yields an empty string.
  std::string copy = text != nullptr ? std::string(text, stream.GetLength()) : std::string();
  GlobalUnlock(stream.GetMemHandle());
  return copy;
}

void CEpochListBase::CopyToClipboard() {
  TClipboardStream stream(GetSafeHwnd(), false);
  CopyListWindowToClipboardStream(*this, GetColumnCount(true), stream);
  ComPtr<IDataObject> data;
  // A failure in this step or the next one skips OleSetClipboard.
  if (KVCreateGlobalMemDataObject(stream.GetMemHandle(), &data) != S_OK) return;
  IDataObject* const sources[] = {data.Get()};
  ComPtr<IDataObject> agent;
  if (KVCreateClipboardAgent(sources, 1, &agent) == S_OK) OleSetClipboard(agent.Get());
}

// value is the flag to store, 0 to enable and 1 to disable. One context spans all the rows, so a
// change to a whole selection forms a single undo step.
void CEpochListBase::EnableOrDisable(uint8_t value) {
  POExecutionContext context;
  context.Init(LoadModuleString(kStrDisableStep), GetEnvironment(), true);
  {
    CWaitCursorHolder wait;
    if (GetSelectedCount() > 0) {
      // Starting from -1 includes row 0; each call then searches behind the row just handled,
      // until a negative result ends the loop.
      for (int32_t row = GetNextItem(-1, LVNI_SELECTED); row >= 0; row = GetNextItem(row, LVNI_SELECTED))
        ApplyToRow(row, value, &context);
    } else {
      const int32_t focused = GetNextItem(-1, LVNI_FOCUSED);
      if (focused >= 0) ApplyToRow(focused, value, &context);
    }
  }
  // The block above has closed by now, so the wait cursor is gone before the context is released.
  context.Release(true, false);
}

bool CEpochListBase::OnCommand(UINT id) {
  switch (id) {
    case kCmdCopy:
      CopyToClipboard();
      return true;
    case kCmdEnable:
      EnableOrDisable(0);
      return true;
    case kCmdDisable:
      EnableOrDisable(1);
      return true;
    case kCmdSplit:
      OnSplit();
      return true;
    case kCmdOptions: {
      if (!options_) return true;
      TComPropertyObjectSet set = TComPropertyObjectSet::NewObj(1, false);
      set.insert(options_.get(), false);
      const YString name = TComPropertyObjectFactory(options_->GetMapFactory()).get_default_name();
      // Stored before the dialog is created, so that the tab name is already there when the dialog
      // is built.
      WriteProperty(GetEnvironment(), name + " Properties Tab", TBinValue<YString>(LoadModuleString(kStrEpochView)),
                    CLSID_Options);
      std::unique_ptr<CElementDialog> dialog(CreatePropertiesDialog(
          GetSafeHwnd(), LoadModuleString(kStrOptionsCaption), set.get(), GetEnvironment(), false, 0, 0, nullptr));
      if (dialog) dialog->DoModal();
      return true;
    }
    case kCmdResetColumns:
      ResetColumnsToDefault(options_.get(), options_property_ == kPropLeftColumns);
      // The writes above send notices; a rebuild they leave pending runs first, so that the layout
      // is reset on the new set of columns.
      RunPendingRebuild();
      ResetColumnLayout();
      return true;
    default:
      return CListCtrlWithOptions::OnCommand(id);
  }
}

// Serves two menus: the column menu over the header strip, and the list's own resource menu
// elsewhere. The header hit is tested in the header's client coordinates, while the menu itself is
// placed by the screen point.
void CEpochListBase::ShowContextMenu(CPoint screen) {
  const bool epochs = options_property_ == kPropLeftColumns;
  if (CHeaderCtrl* header = GetHeaderCtrl()) {
    CPoint at = screen;
    ScreenToClient(header->GetSafeHwnd(), &at);
    CRect bounds;
    GetWindowRect(header->GetSafeHwnd(), &bounds);
    if (at.x >= 0 && at.y >= 0 && at.x < bounds.Width() && at.y < bounds.Height()) {
      HDHITTESTINFO hit;
      hit.pt = at;
      const int32_t item = header->HitTest(&hit);
      // On the strip but beside the last column there is no column to act on, so no menu opens at
      // all.
      if (item < 0) return;
      HMENU menu = CreatePopupMenu();
      AppendHeaderMenu(menu);
      // Set before the menu opens, since the chosen command arrives as a bare id without a column.
      SetHeaderMenuColumn(item);
      if (epochs) {
        KVEnableContextMenu(menu, GetSafeHwnd());
        TrackPopupMenu(menu, TPM_RIGHTBUTTON, screen.x, screen.y, 0, GetSafeHwnd(), nullptr);
      } else {
        // TPM_RETURNCMD makes the call return the id instead of posting it, so the command is sent
        // by hand here; 0 means that nothing was chosen.
        const int32_t chosen =
            TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, screen.x, screen.y, 0, GetSafeHwnd(), nullptr);
        if (chosen != 0) SendMessage(GetSafeHwnd(), WM_COMMAND, static_cast<WPARAM>(chosen), 0);
      }
      DestroyMenu(menu);
      return;
    }
  }
  HMENU menu = LoadRCMenu(GetModuleInstance(), epochs ? kMenuEpochs : kMenuContents);
  if (menu == nullptr) return;
  // TrackPopupMenu needs a popup, and the loaded resource is a bar whose first entry holds it.
  // Destroying the bar below frees the popup as well.
  HMENU popup = GetSubMenu(menu, 0);
  if (popup != nullptr) {
    if (epochs) KVEnableContextMenu(popup, GetSafeHwnd());
    TrackPopupMenu(popup, TPM_RIGHTBUTTON, screen.x, screen.y, 0, GetSafeHwnd(), nullptr);
  }
  DestroyMenu(menu);
}

// A cell is drawn in steps: the first stage asks for item notices, the pre-paint of a cell asks
// for its post-paint, and the post-paint fills the cell and writes the text anew. Without full-row
// selection the control does all the drawing.
LRESULT CEpochListBase::OnCustomDraw(NMLVCUSTOMDRAW* draw) {
  if ((GetExtendedStyle() & LVS_EX_FULLROWSELECT) == 0) return CDRF_DODEFAULT;
  const DWORD stage = draw->nmcd.dwDrawStage;
  if (stage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
  if (stage == (CDDS_ITEMPREPAINT | CDDS_SUBITEM)) return CDRF_NOTIFYSUBITEMDRAW | CDRF_NOTIFYPOSTPAINT;
  if (stage == (CDDS_ITEMPOSTPAINT | CDDS_SUBITEM)) {
    CDC* dc = draw->nmcd.hdc;
    const auto row = static_cast<int32_t>(draw->nmcd.dwItemSpec);
    const int32_t sub = draw->iSubItem;
    const bool grey = IsRowGrey(GetItemData(row));
    CRect bounds, rect;
    GetItemRect(row, &bounds, LVIR_BOUNDS);
    GetSubItemRect(row, sub, LVIR_BOUNDS, &rect);
    // The height is taken from the whole row, so the fill leaves no strip of the old background
    // above or below the cell.
    rect.top = bounds.top;
    rect.bottom = bounds.bottom;
    // For sub-item 0 the bounds cover the entire row, and filling them would wipe the other
    // columns; the label rectangle limits the fill to the first one.
    if (sub == 0) {
      CRect label;
      GetItemRect(row, &label, LVIR_LABEL);
      rect.left = label.left;
      rect.right = label.right;
    } else {
      rect.left += bounds.left;
      rect.right += bounds.left;
    }
    const bool selected = GetItemState(row, LVIS_SELECTED) != 0;
    if (dc != nullptr) {
      // Twice the width of a space on each side: with a space of 3 pixels the text keeps 6 pixels
      // from either edge.
      const int32_t margin = 2 * dc->GetTextExtent(" ").cx;
      dc->FillRect(rect, GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
      // Grey wins over the selection for the text, while the background still shows the highlight.
      const int32_t colour = grey ? COLOR_GRAYTEXT : selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT;
      LVCOLUMN column;
      column.mask = LVCF_FMT;
      GetColumn(sub, &column);
      const int32_t justify = column.fmt & LVCFMT_JUSTIFYMASK;
      const UINT align = justify == LVCFMT_RIGHT ? DT_RIGHT : justify == LVCFMT_CENTER ? DT_CENTER : DT_LEFT;
      std::string text = GetItemText(row, sub);
      if (text.size() > 259) text.resize(259);
      // The device context belongs to the control, so the previous text colour is put back after
      // the text is drawn.
      const COLORREF previous = dc->SetTextColor(GetSysColor(colour));
      dc->DrawText(text, CRect(rect.left + margin, rect.top, rect.right - margin, rect.bottom),
                   DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS | align);
      dc->SetTextColor(previous);
    }
    return CDRF_SKIPDEFAULT;
  }
  return (draw->nmcd.uItemState & (CDIS_FOCUS | CDIS_SELECTED)) != 0 ? CDRF_NOTIFYITEMDRAW : CDRF_DODEFAULT;
}

bool CEpochListBase::OnReflectedNotify(NMHDR* hdr, LRESULT* result) {
  switch (hdr->code) {
    case LVN_GETDISPINFO: {
      auto* info = reinterpret_cast<NMLVDISPINFO*>(hdr);
      LVITEM& item = info->item;
      if ((item.mask & LVIF_TEXT) && item.lParam != 0) {
        const std::string text = CellText(item.lParam, ColumnIdOfSubItem(item.iSubItem));
        // The control reads the text after this handler has returned, so it has to lie in a static
        // buffer; the local string would be gone. The next cell of the same list class overwrites
        // it.
        char* buffer = options_property_ == kPropLeftColumns ? g_epoch_cell_buffer : g_contents_cell_buffer;
        CopyCellText(text, buffer, kCellBufferSize);
        item.pszText = buffer;
        item.cchTextMax = static_cast<int32_t>(kCellBufferSize);
      }
      if ((item.mask & LVIF_IMAGE) && item.lParam != 0 && options_property_ == kPropRightColumns) {
        const auto* row = reinterpret_cast<const TEpochContentsItem*>(item.lParam);
        // The cast turns a negative satellite into a huge number, so this one test rejects both
        // ends of the range.
        if (row->record != nullptr && static_cast<uint32_t>(row->satellite) < rec::kMaxSatellites)
          item.iImage = SatelliteImage(row->record->SatelliteCode(static_cast<uint32_t>(row->satellite)));
      }
      // The list keeps the texts it was given. The first column's text is
      // asked again each time: the list model takes a kept first text for
      // the end of the row's callback texts, and would ask no other cell.
      if (item.iSubItem != 0) item.mask |= LVIF_DI_SETITEM;
      *result = 0;
      return true;
    }
    case LVN_COLUMNCLICK:
      // The clicked sub-item is a shown position and not a table index; the comparison callbacks
      // map it to a column id later.
      SortByColumn(reinterpret_cast<NMLISTVIEW*>(hdr)->iSubItem);
      *result = 0;
      return true;
    case NM_CUSTOMDRAW:
      *result = OnCustomDraw(reinterpret_cast<NMLVCUSTOMDRAW*>(hdr));
      return true;
    default:
      return false;
  }
}

void CEpochListBase::CreateImages() {
  // Row pictures (on the toolbar grey), then the ascending and the
  // descending sort mark, so the marks are the last two.
  constexpr COLORREF kRowMask = 0xC0C0C0;
  HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 2, 1);
  if (images == nullptr) return;
  HINSTANCE module = GetModuleInstance();
  if (HBITMAP rows = LoadBitmap(module, row_bitmap_)) {
    // An image list copies the pixels it is given, so the bitmap can be deleted right after it is
    // added.
    ImageList_AddMasked(images, rows, kRowMask);
    DeleteObject(rows);
  }
  for (uint32_t mark : {kBitmapSortAscending, kBitmapSortDescending}) {
    if (HBITMAP picture = KVLoadToolbarBitmap(module, mark)) {
      ImageList_Add(images, picture, nullptr);
      DeleteObject(picture);
    }
  }
  // SetImageList hands back the list it replaces, which would leak if it were not destroyed here.
  if (KVImageList* old = SetImageList(images, LVSIL_SMALL)) ImageList_Destroy(old);
}

bool CEpochListBase::OnMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT* result) {
  switch (msg) {
    case WM_CREATE:
      CreateImages();
      ReadSortState();
      // False reports the message as unhandled, so creation goes on in the normal way.
      return false;
    case WM_DESTROY:
      // The list never owns its image list.
      if (KVImageList* images = SetImageList(nullptr, LVSIL_SMALL)) ImageList_Destroy(images);
      return CListCtrlWithOptions::OnMessage(msg, wparam, lparam, result);
    case WM_COMMANDHELP:
      *result = CommandHelpOfModule(GetModuleInstance(), wparam, lparam);
      return true;
    case WM_CONTEXTMENU:
      ShowContextMenu(PointFromLParam(lparam));
      *result = 0;
      return true;
    case WM_HELPHITTEST:
      *result = HelpHitTest(PointFromLParam(lparam));
      return true;
    case WM_KVUPDATECOMMANDUI: {
      auto* ui = reinterpret_cast<CCmdUI*>(lparam);
      // The state of the copy command is left as it stands; the other ids take the answer of
      // IsCommandEnabled.
      if (ui != nullptr && ui->id != kCmdCopy) ui->Enable(IsCommandEnabled(ui->id));
      *result = 0;
      return true;
    }
    default:
      return CListCtrlWithOptions::OnMessage(msg, wparam, lparam, result);
  }
}

// ---------------------------------------------------------------------------
// The epochs list

CEpochListCtrl::CEpochListCtrl(IPropertyObject* occupation, IUnknown* environment)
    : CEpochListBase("Epoch list", environment, kEpochColumns, kPropLeftColumns, kBitmapEpochRows) {
  occupation_ = TComPropertyObject(occupation);
}

CEpochListCtrl::~CEpochListCtrl() = default;

void CEpochListCtrl::Rebuild(bool with_columns) {
  // The contents rows point into records owned by the epoch rows, so they are removed before the
  // base rebuilds this list. The other order would leave them with dangling pointers.
  if (contents_ != nullptr) {
    contents_->SetEpochs(occupation_.get(), {}, 0);
    contents_->Rebuild(false);
  }
  CListCtrlWithOptions::Rebuild(with_columns);
  if (GetSafeHwnd() == nullptr) return;
  CWaitCursorHolder wait;
  if (ComPtr<IRawEpochSource> source = RawSource()) {
    uint32_t count = 0;
    source->GetEpochCount(&count);
    for (uint32_t i = 0; i < count && i < static_cast<uint32_t>(INT32_MAX); ++i) {
      // The unique_ptr owns the record until release passes it to the row item below; from then on
      // it belongs to the row.
      auto record = std::make_unique<TRawEpochRecord>();
      record->PrepareForRead();
      source->ReadEpochs(i, 1, static_cast<uint32_t>(rec::kMaxSatellites), 0, 7, record->bytes.data());
      LVITEM item;
      item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_STATE | LVIF_PARAM;
      item.iItem = static_cast<int32_t>(i);
      item.pszText = LPSTR_TEXTCALLBACK;
      item.iImage = 0;
      // 0x1000 is state image index 1 shifted into bits 12 to 15, the field that
      // LVIS_STATEIMAGEMASK covers.
      item.state = 0x1000;
      item.stateMask = LVIS_STATEIMAGEMASK;
      // The epoch number is kept in the item because row numbers stop matching it once the list is
      // sorted.
      item.lParam = reinterpret_cast<LPARAM>(new TEpochItem{static_cast<int32_t>(i), record.release()});
      InsertItem(item);
      SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    }
  }
  // The rows were added in epoch order, so the current sort is applied again.
  SetSort(sort_column_, sort_direction_);
  SortRows();
}

ComPtr<IRawEpochSource> CEpochListCtrl::RawSource() const {
  ComPtr<IRawEpochSource> source;
  // The result stays null without an occupation or when it lacks the interface; Rebuild then adds
  // no rows.
  if (occupation_) occupation_->QueryInterface(IID_OF(IRawEpochSource), source.AsVoidOut());
  return source;
}

std::string CEpochListCtrl::CellText(LPARAM data, int32_t column_id) const {
  const auto* item = reinterpret_cast<const TEpochItem*>(data);
  if (item == nullptr || item->record == nullptr) return {};
  return EpochCellText(*item->record, column_id);
}

// Grey means that no satellite of the epoch is enabled: 7 disabled out of 8 leaves the row normal.
// A record without satellites falls through the loop and is grey. The item count stands in for the
// epoch count because Rebuild adds one row per epoch.
bool CEpochListCtrl::IsRowGrey(LPARAM data) const {
  const auto* item = reinterpret_cast<const TEpochItem*>(data);
  if (item == nullptr || item->record == nullptr) return true;
  const uint32_t n = static_cast<uint32_t>(GetItemCount());
  for (uint32_t i = 0; i < item->record->SatelliteCount(); ++i)
    if (!IsSatelliteDisabled(occupation_.get(), static_cast<uint32_t>(item->epoch), item->record->SatelliteCode(i), n))
      return false;
  return true;
}

void CEpochListCtrl::ApplyToRow(int32_t row, uint8_t value, POExecutionContext* ctx) {
  const auto* item = reinterpret_cast<const TEpochItem*>(GetItemData(row));
  if (item == nullptr || item->record == nullptr) return;
  // Must be the same count as in IsRowGrey, or the flags written here would not be the ones read
  // there. The epoch comes from the item and not from row, since sorting moves rows.
  const auto n = static_cast<size_t>(GetItemCount());
  for (uint32_t i = 0; i < item->record->SatelliteCount(); ++i) {
    const size_t index =
        kv::gnssraw::SatelliteEpochIndex(static_cast<size_t>(item->epoch), item->record->SatelliteCode(i), n);
    SetSatelliteEpochFlag(occupation_, index, value, ctx);
  }
}

namespace {

// Context for the comparison callbacks. It lives on the stack of SortRows, which is enough because
// SortItems finishes the sort before it returns.
struct SortInfo {
  const CEpochListBase* list;
  int32_t position;
  int32_t direction;
};

int CompareEpochItems(LPARAM a, LPARAM b, LPARAM param) {
  const auto* info = reinterpret_cast<const SortInfo*>(param);
  // Swapping the two rows reverses the whole order, rows without a value included: they come first
  // when ascending and last when descending.
  if (info->direction < 0) std::swap(a, b);
  const auto* ia = reinterpret_cast<const TEpochItem*>(a);
  const auto* ib = reinterpret_cast<const TEpochItem*>(b);
  const bool has_a = ia != nullptr && ia->record != nullptr;
  const bool has_b = ib != nullptr && ib->record != nullptr;
  // A row without a record gives 0 - 1 = -1 against one with a record, and two such rows tie.
  if (!has_a || !has_b) return static_cast<int>(has_a) - static_cast<int>(has_b);
  return CompareEpochRows(*ia->record, *ib->record, info->list->ColumnIdOfSubItem(info->position));
}

int CompareContentsItems(LPARAM a, LPARAM b, LPARAM param) {
  const auto* info = reinterpret_cast<const SortInfo*>(param);
  if (info->direction < 0) std::swap(a, b);
  const auto* ia = reinterpret_cast<const TEpochContentsItem*>(a);
  const auto* ib = reinterpret_cast<const TEpochContentsItem*>(b);
  if (ia == nullptr || ib == nullptr) return static_cast<int>(ia != nullptr) - static_cast<int>(ib != nullptr);
  return CompareContentsRows(*ia, *ib, info->list->ColumnIdOfSubItem(info->position));
}

}  // namespace

void CEpochListCtrl::SortRows() {
  SortInfo info{this, sort_column_, sort_direction_};
  SortItems(&CompareEpochItems, reinterpret_cast<LPARAM>(&info));
}

bool CEpochListCtrl::IsCommandEnabled(UINT id) const {
  if (id != kCmdSplit) return CEpochListBase::IsCommandEnabled(id);
  const int32_t focused = GetNextItem(-1, LVNI_FOCUSED);
  // A split needs one clear target, so two or more selected rows rule it out. Epoch 0 is refused
  // below because no epoch precedes it, and a split there would leave one side empty.
  if (GetSelectedCount() >= 2 || focused < 0) return false;
  const auto* item = reinterpret_cast<const TEpochItem*>(GetItemData(focused));
  return item != nullptr && item->epoch != 0;
}

void CEpochListCtrl::OnSplit() {
  CWaitCursorHolder wait;
  const int32_t focused = GetNextItem(-1, LVNI_FOCUSED);
  const auto* item = reinterpret_cast<const TEpochItem*>(GetItemData(focused));
  if (focused < 0 || item == nullptr || item->record == nullptr) return;
  const TGPSTimeMS time(item->record->Seconds(), item->record->Milliseconds());
  // The point carries the time and the epoch index themselves, so Split is given no pointer into
  // the row.
  const std::vector<TSplitPoint> points = {{TGPSTimeNS(static_cast<double>(time)), item->epoch}};
  Split(points, occupation_, GetEnvironment());
}

// ---------------------------------------------------------------------------
// The contents list

CEpochContentsListCtrl::CEpochContentsListCtrl(IUnknown* environment)
    : CEpochListBase("Epoch contents list", environment, kContentsColumns, kPropRightColumns, kBitmapContentsRows) {}

CEpochContentsListCtrl::~CEpochContentsListCtrl() = default;

// Stores the pointers without taking ownership and leaves the rows alone until Rebuild runs.
// total_epochs is the epoch count of the whole occupation and not the number of entries passed,
// because it enters the flag index.
void CEpochContentsListCtrl::SetEpochs(IPropertyObject* occupation, std::vector<TEpochItem*> epochs,
                                       uint32_t total_epochs) {
  occupation_ = TComPropertyObject(occupation);
  epochs_ = std::move(epochs);
  total_epochs_ = total_epochs;
}

void CEpochContentsListCtrl::Rebuild(bool with_columns) {
  CListCtrlWithOptions::Rebuild(with_columns);
  // An empty set is a regular case: CEpochListCtrl::Rebuild passes one to clear this list before
  // its own rows are replaced.
  if (GetSafeHwnd() == nullptr || epochs_.empty()) return;
  CWaitCursorHolder wait;
  int32_t r = 0;
  for (const TEpochItem* entry : epochs_) {
    if (entry == nullptr || entry->record == nullptr) continue;
    const TRawEpochRecord& record = *entry->record;
    for (uint32_t i = 0; i < record.SatelliteCount(); ++i) {
      // Looked up once per satellite and kept in each of its rows, so IsRowGrey needs no property
      // access; a later change of the flag shows here after the next Rebuild.
      const bool disabled =
          IsSatelliteDisabled(occupation_.get(), static_cast<uint32_t>(entry->epoch), record.SatelliteCode(i), total_epochs_);
      for (uint32_t j = 0; j < rec::kSignalsPerSatellite; ++j) {
        LVITEM item;
        item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_STATE | LVIF_PARAM;
        item.iItem = r++;
        item.pszText = LPSTR_TEXTCALLBACK;
        // Has the control ask for the icon through LVN_GETDISPINFO, where it is derived from the
        // satellite code.
        item.iImage = I_IMAGECALLBACK;
        item.state = 0x1000;
        item.stateMask = LVIS_STATEIMAGEMASK;
        item.lParam = reinterpret_cast<LPARAM>(new TEpochContentsItem{entry->epoch, static_cast<int32_t>(i),
                                                                      static_cast<int32_t>(j), &record,
                                                                      static_cast<uint8_t>(disabled ? 1 : 0),
                                                                      static_cast<uint8_t>(j == 0 ? 1 : 0)});
        InsertItem(item);
        // A satellite gets at least one row, and the flag on a slot tells whether the next one is
        // used: set on slot 0 and clear on slot 1 gives two rows.
        if ((record.SignalFlags(i, j) & rec::kAnotherSignalFollows) == 0) break;
      }
    }
  }
  SetSort(sort_column_, sort_direction_);
  SortRows();
}

std::string CEpochContentsListCtrl::CellText(LPARAM data, int32_t column_id) const {
  const auto* item = reinterpret_cast<const TEpochContentsItem*>(data);
  if (item == nullptr || item->record == nullptr) return {};
  return ContentsCellText(*item->record, static_cast<uint32_t>(item->satellite), static_cast<uint32_t>(item->signal),
                          item->first_signal != 0, column_id);
}

bool CEpochContentsListCtrl::IsRowGrey(LPARAM data) const {
  const auto* item = reinterpret_cast<const TEpochContentsItem*>(data);
  // A missing item is not grey here, whereas the epochs list treats one as grey.
  return item != nullptr && item->disabled != 0;
}

void CEpochContentsListCtrl::ApplyToRow(int32_t row, uint8_t value, POExecutionContext* ctx) {
  const auto* item = reinterpret_cast<const TEpochContentsItem*>(GetItemData(row));
  if (item == nullptr || item->record == nullptr || static_cast<uint32_t>(item->satellite) >= rec::kMaxSatellites) return;
  // The index has no signal part, so changing any signal row changes the satellite for the whole
  // epoch. total_epochs_ must be the count used in Rebuild, which reads the same element.
  const size_t index = kv::gnssraw::SatelliteEpochIndex(
      static_cast<size_t>(item->epoch), item->record->SatelliteCode(static_cast<uint32_t>(item->satellite)), total_epochs_);
  SetSatelliteEpochFlag(occupation_, index, value, ctx);
}

void CEpochContentsListCtrl::SortRows() {
  SortInfo info{this, sort_column_, sort_direction_};
  SortItems(&CompareContentsItems, reinterpret_cast<LPARAM>(&info));
}

}  // namespace epochgrid
