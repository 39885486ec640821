// "Import from Internet": on a folder (sub-id 0) or on points (sub-id 1,
// "Import from Internet" on points) it opens the web import view, or has
// the host's view site bring forward the one open for the same first
// object.
#pragma once

#include "framework/module/com_object.h"
#include "platform/framework/commands/command.h"
#include "platform/framework/commands/korvel_categories.h"
#include "platform/host/views/property_object_view.h"
#include "sidemodules/netimport/net_import_ids.h"

namespace netimport {

class CNetImportCmd : public CComObjectRoot,
                      public TPropertyObjectCommand,
                      public IKorvelToolsClassCategory,
                      public CComCoClass<CNetImportCmd> {
 public:
  CNetImportCmd();
  KV_BEGIN_CATEGORY_MAP(CNetImportCmd)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelClass)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelCommand)
  KV_END_CATEGORY_MAP()
  // The module has no registry script: its class is registered from the
  // table in net_import_registration.cpp.
  static HRESULT UpdateRegistry(BOOL do_register);

  HRESULT InternalQueryInterface(REFIID iid, void** ppv);
  HRESULT EnumCategories(uint32_t index, CATID* out) override;
  HRESULT IsOfCategory(REFGUID catid) override;

  // The point class, the folder class, then the end of the table.
  const GUID* const* GetApplicableClasses() override;
  HBITMAP create_bitmap(int32_t kind, int32_t sub_id, const GUID* clsid) override;

  // The web import view the environment's view site shows for the object
  // (add-referenced), or null: S_FALSE, also without a view site.
  HRESULT FindView(IPropertyObject* object, IUnknown* environment, IPropertyObjectView** view);
  HRESULT CreateView(IPropertyObjectSet* selection, IUnknown* environment, IUnknown** view);

 protected:
  HRESULT is_applicable(IPropertyObjectSet* selection, IUnknown* environment, int32_t sub_id,
                        uint32_t flags) override;
  HRESULT can_execute(IPropertyObjectSet* selection, int32_t sub_id, uint32_t* state_flags,
                      IUnknown* environment) override;
  HRESULT execute(IPropertyObjectSet* selection, int32_t sub_id, uint32_t flags, IUnknown* environment,
                  IUnknown* parameters, IPropStorage* storage, IUnknown** result) override;
  // Sub-id 0 takes objects of the folder class, sub-id 1 points.
  HRESULT IsApplicableObject(IPropertyObject* object, IUnknown* environment, int32_t sub_id);
};

}  // namespace netimport
