// "Epoch View": the command that opens an epoch view of one GPS
// occupation. The command carries the views' column options as a part of
// itself, so every view it opens shows and edits that one options object.
#pragma once

#include "epochgrid/epoch_grid_options.h"
#include "platform/framework/commands/view_command.h"
#include "framework/module/com_object.h"
#include "framework/module/registry_update.h"
#include "platform/framework/commands/command.h"
#include "platform/framework/commands/korvel_categories.h"

namespace epochgrid {
inline constexpr CLSID CLSID_EpochGrid = MakeGuid("e9c40a10-3b5d-4f21-8a6e-5d0c7b2e9a00");
inline constexpr GUID LIBID_KVEpochGridLib = MakeGuid("e9c40a10-3b5d-4f21-8a6e-5d0c7b2e9aff");
inline constexpr int kEpochGridRegistryScript = 1;
inline constexpr uint16_t kEpochViewCommandId = 5900;
inline constexpr uint16_t kEpochViewShortcut = 0x848;  // the 0x800 bit and "H"
inline constexpr HRESULT kTooManyObjects = MakeHResult(0x80040409u);
}  // namespace epochgrid

class CEpochGridCommand : public CComObjectRoot,
                          public TPropertyObjectCommand,
                          public IViewCommand,
                          public IKorvelToolsClassCategory,
                          public TEpochGridOptions,
                          public CComCoClass<CEpochGridCommand> {
 public:
  CEpochGridCommand();
  ~CEpochGridCommand() override;

  KV_DECLARE_REGISTRY_RESOURCEID(epochgrid::kEpochGridRegistryScript)
  KV_BEGIN_CATEGORY_MAP(CEpochGridCommand)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelClass)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelCommand)
  KV_END_CATEGORY_MAP()

  HRESULT InternalQueryInterface(REFIID iid, void** ppv);
  HRESULT FinalConstruct() { return TMapPropertyObjectImp::FinalConstruct(); }
  void FinalRelease() { TMapPropertyObjectImp::FinalRelease(); }

  // IViewCommand: a new view of the selection's one occupation.
  HRESULT CreateView(IPropertyObjectSet* selection, IUnknown* environment, IUnknown** view) override;
  HRESULT EnumCategories(uint32_t index, CATID* out) override;
  HRESULT IsOfCategory(REFGUID catid) override;
  const GUID* const* GetApplicableClasses() override;

  // The options object the views show: the command's own options part.
  IPropertyObject* Options() { return static_cast<TMapPropertyObjectImp*>(this); }

 protected:
  HRESULT execute(IPropertyObjectSet* selection, int32_t sub_id, uint32_t flags, IUnknown* environment,
                  IUnknown* parameters, IPropStorage* storage, IUnknown** result) override;
};
