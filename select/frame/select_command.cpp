/*
 * Gives the selection commands their COM interfaces, categories, menu registration and picture.
 * InitFromRow fills the main entry, entry 0, from a table row, and AddClassSubId adds further
 * entries for single object classes. The picture lookup reads its command id back from entry 0, so
 * it depends on that registration.
 */
#include "select/frame/select_command.h"

#include "framework/module/module_instance.h"
#include "framework/strings/module_string.h"
#include "platform/gdi/bitmap_resources.h"

const CategoryMapEntry* SelectCommandCategories() {
  static const CategoryMapEntry kCategories[] = {
      {kCategoryImplemented, &CATID_KorvelClass},
      {kCategoryImplemented, &CATID_KorvelCommand},
      {kCategoryEnd, nullptr},
  };
  return kCategories;
}

HRESULT TSelectCommandBase::InternalQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  // IUnknown is answered through one fixed base, since several bases derive from it and COM
  // identity requires the same pointer each time.
  if (riid == IID_IUnknown || riid == IID_OF(IPropertyObjectCommand)) {
    *ppv = static_cast<IPropertyObjectCommand*>(this);
  } else if (riid == IID_OF(IPictureSource)) {
    *ppv = static_cast<IPictureSource*>(this);
  } else if (riid == IID_OF(IKorvelToolsClassCategory)) {
    *ppv = static_cast<IKorvelToolsClassCategory*>(this);
  }
  return *ppv != nullptr ? S_OK : E_NOINTERFACE;
}

HRESULT TSelectCommandBase::EnumCategories(uint32_t index, CATID* out) {
  return EnumImplementedCategory(SelectCommandCategories(), index, out);
}

HRESULT TSelectCommandBase::IsOfCategory(REFGUID catid) {
  return IsImplementedCategory(SelectCommandCategories(), catid);
}

HBITMAP TSelectCommandBase::create_bitmap(int32_t, int32_t sub_id, const GUID*) {
  if (sub_id != 0) return nullptr;
  const TCommandEntry* entry = GetEntry(0);
  // The command id doubles as the bitmap's resource id: the kSelectPoints row loads bitmap 5711.
  return entry != nullptr ? LoadBitmap(GetModule(), entry->command_id) : nullptr;
}

void TSelectCommandBase::InitFromRow(const TSelectCommandRow& row) {
  Init(LoadModuleString(row.menu_text), LoadModuleString(row.comment), kSelectGroup, row.shortcut, row.command_id, 0,
       0, 0, GetModuleInstance(), GUID_NULL);
  SetHelpID(0, row.help_id);
}

void TSelectCommandBase::AddClassSubId(const TSelectCommandRow& row, uint16_t command_id, int32_t property_id,
                                       REFCLSID clsid) {
  const int32_t sub_id = AddSubId(LoadModuleString(row.menu_text), LoadModuleString(row.comment), kSelectGroup,
                                  row.shortcut, command_id, property_id, 0, "", clsid);
  // Only a positive result is a sub-entry. Using 0 here would overwrite the help id InitFromRow
  // gave the main entry.
  if (sub_id > 0) SetHelpID(sub_id, kSubCommandHelpId);
}

HRESULT TSelectCommandBase::CanExecuteCmd(IPropertyObject* object, uint32_t flags, IUnknown* environment) {
  // S_FALSE passes SUCCEEDED, so a caller has to compare with S_OK to learn whether the command is
  // available.
  if (object == nullptr) return S_FALSE;
  return TPropertyObjectCommand::CanExecuteCmd(object, flags, environment);
}
