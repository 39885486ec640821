// What every command class of the selection module shares: the COM
// plumbing (both command categories, the module's registry script), the
// registration from one row of the selection menu, and the picture of the
// command id for the main entry only.
#pragma once

#include "framework/module/com_object.h"
#include "framework/module/registry_update.h"
#include "platform/framework/commands/command.h"
#include "platform/framework/commands/korvel_categories.h"
#include "select/frame/select_ids.h"

const CategoryMapEntry* SelectCommandCategories();

class TSelectCommandBase : public CComObjectRoot,
                           public TPropertyObjectCommand,
                           public IKorvelToolsClassCategory {
 public:
  HRESULT InternalQueryInterface(REFIID riid, void** ppv);
  // IKorvelToolsClassCategory
  HRESULT EnumCategories(uint32_t index, CATID* out) override;
  HRESULT IsOfCategory(REFGUID catid) override;

  // The bitmap of the command id for the main entry, none for a
  // sub-command.
  HBITMAP create_bitmap(int32_t kind, int32_t sub_id, const GUID* clsid) override;

 protected:
  // Init with the row's texts (loaded now), group 32, priority 0, property
  // id 0 and the null class id; the row's help id on the main entry.
  void InitFromRow(const TSelectCommandRow& row);
  // A sub-command offered for objects of `clsid`, with the main entry's
  // texts and shortcut.
  void AddClassSubId(const TSelectCommandRow& row, uint16_t command_id, int32_t property_id, REFCLSID clsid);
  // Null object: S_FALSE; otherwise the framework's answer.
  HRESULT CanExecuteCmd(IPropertyObject* object, uint32_t flags, IUnknown* environment) override;
};

// The declarations a selection command class adds: its object-map row.
#define KV_SELECT_COMMAND_CLASS(cls, script)                                               \
  KV_DECLARE_REGISTRY_RESOURCEID(script)                                                   \
  static const CategoryMapEntry* GetCategoryMap() { return SelectCommandCategories(); }
