// "View history": the command the message centre runs with the chosen
// message users (the host never offers it), and the view it opens: the
// history list of those users' messages in a frame of the host.
#pragma once

#include <memory>

#include "collaboration/messages/history_list_elem.h"
#include "collaboration/messages/message_ids.h"
#include "framework/module/com_object.h"
#include "framework/module/registry_update.h"
#include "platform/framework/commands/command.h"
#include "platform/framework/commands/korvel_categories.h"
#include "platform/framework/commands/view_command.h"
#include "platform/host/views/module_view.h"
#include "platform/ui/splitter.h"

inline constexpr uint16_t kViewHistoryCommandId = 5785;
inline constexpr uint32_t kViewHistoryPriority = 2000;
// The view type of the history view (the message centre's is 2).
inline constexpr int32_t kHistoryViewType = 1;
// A run asked for with flag bit 0 set.
inline constexpr HRESULT KV_E_HISTORY_FLAGS = MakeHResult(0x8004040Eu);

class CMsgHistoryView : public CComObjectRoot, public IPropertyObjectViewImpl, public IWindowObject {
 public:
  HRESULT InternalQueryInterface(REFIID iid, void** ppv);
  ~CMsgHistoryView();

  // Makes the history list of `users` and its window below the host's
  // window of `environment`.
  HRESULT Create(IPropertyObjectSet* users, IUnknown* environment, HINSTANCE module, const YString& caption);
  int32_t get_Type() const { return kHistoryViewType; }
  CHistoryListElem* List() const { return list_.get(); }

  // IWindowObject: the list's window.
  HWND GetSafeHwnd() const override;

 private:
  std::unique_ptr<CHistoryListElem> list_;
};

class CMsgHistoryCmd : public CComObjectRoot,
                       public TPropertyObjectCommand,
                       public IViewCommand,
                       public IKorvelToolsClassCategory,
                       public CComCoClass<CMsgHistoryCmd> {
 public:
  CMsgHistoryCmd();

  KV_DECLARE_REGISTRY_RESOURCEID(133)
  KV_BEGIN_CATEGORY_MAP(CMsgHistoryCmd)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelClass)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelCommand)
  KV_END_CATEGORY_MAP()

  HRESULT InternalQueryInterface(REFIID iid, void** ppv);
  HRESULT EnumCategories(uint32_t index, CATID* out) override;
  HRESULT IsOfCategory(REFGUID catid) override;

  // A new view of the chosen users (no open view is looked up).
  HRESULT create_Window(IPropertyObjectSet* selection, IUnknown* environment, IUnknown** view);
  HRESULT CreateView(IPropertyObjectSet* selection, IUnknown* environment, IUnknown** view) override {
    return create_Window(selection, environment, view);
  }

 protected:
  // Never offered by the host.
  HRESULT is_applicable(IPropertyObjectSet*, IUnknown*, int32_t, uint32_t) override { return S_FALSE; }
  HRESULT execute(IPropertyObjectSet* selection, int32_t sub_id, uint32_t flags, IUnknown* environment,
                  IUnknown* parameters, IPropStorage* storage, IUnknown** result) override;
};
