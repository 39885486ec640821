#include "platform/dialogs/properties_dialog.h"

#include "platform/dialogs/basic_elements.h"
#include "platform/dialogs/element_creators.h"
#include "platform/objcore/error_reporter.h"
#include "platform/ui/messages.h"

namespace {

// The editors among the elements, wherever they sit.
void CollectEditors(CDialogElement* elem, std::vector<TBasePropertyDialogElem*>* out) {
  if (auto* editor = dynamic_cast<TBasePropertyDialogElem*>(elem)) {
    out->push_back(editor);
    return;
  }
  if (auto* container = dynamic_cast<CContainerDialogElem*>(elem))
    for (int32_t r = 0; r < container->GetRowsCount(); ++r)
      for (int32_t i = 0; i < container->GetItemCount(r); ++i) CollectEditors(container->GetItem(r, i), out);
}

// The class's property, its aggregate's or a sheet entry of its own.
bool EveryObjectHas(IPropertyObjectSet* set, int32_t id) {
  for (uint32_t i = 0; i < set->count(); ++i) {
    ComPtr<IPropertyObject> object;
    if (set->get_at(i, &object) != S_OK || !ServesSheetProperty(object.Get(), id)) return false;
  }
  return true;
}

// A key that holds nothing, as a text the class's validator can judge.
bool IsUnsetKey(const yq_com::bin_value& held, TStoredBinValue* as_judged) {
  if (held.GetType() == kBinNone) {
    *as_judged = TStoredBinValue::Text("");
    return true;
  }
  if (held.GetType() != kBinText) return false;
  const char* text = static_cast<const char*>(held.GetData());
  if (text != nullptr && *text != '\0') return false;
  *as_judged = TStoredBinValue::Text("");
  return true;
}

// The key nobody typed in (a new object's name, say) never reached the
// class's validator through the editor, so an unnamed object would be
// stored. A key that holds a value was judged when it was written; judging
// it again would find the object's own name taken.
HRESULT CheckUnsetKeys(const std::vector<TBasePropertyDialogElem*>& editors) {
  for (TBasePropertyDialogElem* editor : editors) {
    if (editor->IsReadOnly() || editor->IsDirty()) continue;
    for (const ComPtr<IPropertyObject>& object : editor->GetObjects()) {
      IPropertyObjectFactory* factory = object->GetMapFactory();
      const int32_t key = factory != nullptr ? factory->get_main_key() : kPropKey;
      if (editor->GetPropID() != key) continue;
      TStoredBinValue held, judged;
      if (FAILED(object->get_Value(key, &held, 0))) held = TStoredBinValue();
      if (!IsUnsetKey(held, &judged)) continue;
      const HRESULT hr = object->IsValidValue(key, judged, 0);
      if (hr != S_OK) return FAILED(hr) ? hr : E_INVALIDARG;
    }
  }
  return S_OK;
}

HRESULT MakeElement(const TPropertySheetEntry& entry, IPropertyObjectSet* set, IUnknown* environment,
                    POExecutionContext* ctx, IDialogElement** out) {
  TPropertyDialogElemCreator* creator =
      entry.property_class ? entry.property_class->get_elem_creator() : nullptr;
  if (creator != nullptr) {
    HRESULT hr = creator->create_element(set, kPropertiesDialogTarget, entry.id, entry.flags, environment, ctx, out);
    // A creator that cannot edit the property leaves it shown, not edited.
    if (hr != E_NOTIMPL) return hr;
    TStdPropertyDialogElemCreator shown(nullptr, true);
    return shown.create_element(set, kPropertiesDialogTarget, entry.id, entry.flags | kPropertyReadOnly,
                                environment, ctx, out);
  }
  if (entry.property_class && entry.property_class->get_kind() == 1) {
    TEnumPropertyDialogElemCreator choice(nullptr, 0, nullptr);
    return choice.create_element(set, kPropertiesDialogTarget, entry.id, entry.flags, environment, ctx, out);
  }
  TStdPropertyDialogElemCreator standard(nullptr, true);
  return standard.create_element(set, kPropertiesDialogTarget, entry.id, entry.flags, environment, ctx, out);
}

}  // namespace

CPropertiesDialog::CPropertiesDialog(HWND parent, YString caption, IPropertyObjectSet* set, IUnknown* environment,
                                     bool flag, POExecutionContext* ctx)
    : CElementDialog(parent, std::move(caption), nullptr, flag, 0),
      set_(set),
      environment_(environment),
      ctx_(ctx) {}

// The containers let go of the borrowed elements before their faces go.
CPropertiesDialog::~CPropertiesDialog() {
  DestroyWindow();
  GetRoot().SetRowsCount(0);
  elements_.clear();
}

CContainerDialogElem* CPropertiesDialog::GroupFor(const TSectionName& section) {
  Page* page = nullptr;
  for (Page& p : pages_)
    if (p.path == section.GetPath()) page = &p;
  if (page == nullptr) {
    // Pages and groups carry no name, so a scripted answer never mistakes
    // one for the property of the same caption.
    auto* elem = new CContainerDialogElem("", 0, 0, 0, nullptr);
    GetRoot().AddItem(elem, static_cast<int32_t>(pages_.size()) + 1, 1.0, true);
    pages_.push_back({section.GetPath(), elem, {}});
    page = &pages_.back();
  }
  for (Group& g : page->groups)
    if (g.caption == section.GetCaption()) return g.elem;
  auto* elem = new CContainerDialogElem("", 0, 0, 0, nullptr);
  page->elem->AddItem(elem, static_cast<int32_t>(page->groups.size()), 1.0, true);
  page->groups.push_back({section.GetCaption(), elem});
  return elem;
}

bool CPropertiesDialog::Build() {
  if (!set_ || set_->count() == 0) return false;
  ComPtr<IPropertyObject> first;
  if (set_->get_at(0, &first) != S_OK || !first) return false;
  // OK and Cancel come first, so that their ids find them before an
  // element of property 1 or 2.
  GetRoot().AddItem(new CButtonDialogElem("OK", IDOK, 0, nullptr), 0, 0.0, true);
  GetRoot().AddItem(new CButtonDialogElem("Cancel", IDCANCEL, 0, nullptr), 0, 0.0, true);
  for (const TPropertySheetEntry& entry : GetPropertySheet(first->GetMapFactory())) {
    if (!EveryObjectHas(set_.Get(), entry.id)) continue;
    ComPtr<IDialogElement> face;
    if (MakeElement(entry, set_.Get(), environment_.Get(), ctx_, &face) != S_OK || !face) continue;
    CDialogElement* elem = face->GetElement();
    if (elem == nullptr) continue;
    if (elem->GetName().empty()) elem->SetName(entry.caption);
    CContainerDialogElem* group = GroupFor(entry.section);
    if (!group->AddBorrowedItem(elem, group->GetRowsCount(), 1.0, true)) continue;
    elements_.emplace_back(entry.id, face);
  }
  return !elements_.empty();
}

CDialogElement* CPropertiesDialog::GetPropertyElement(int32_t id) const {
  for (const auto& [pid, face] : elements_)
    if (pid == id) return face->GetElement();
  return nullptr;
}

void CPropertiesDialog::OnOK() {
  if (!GetRoot().TransferElemData(true)) return;
  std::vector<TBasePropertyDialogElem*> editors;
  CollectEditors(&GetRoot(), &editors);
  // A refused value is said, not swallowed: the user sees why OK did not
  // close the dialog, and the dialog stays open for a correction.
  for (TBasePropertyDialogElem* editor : editors) {
    const HRESULT refusal = editor->CheckCurrentInput();
    if (refusal != S_OK) {
      TErrorReporter::ErrorMessageBox(refusal, GetSafeHwnd(), "", "", "");
      return;
    }
  }
  if (const HRESULT refusal = CheckUnsetKeys(editors); refusal != S_OK) {
    TErrorReporter::ErrorMessageBox(refusal, GetSafeHwnd(), "", "", "");
    return;
  }

  POExecutionContext own;
  const bool own_context = ctx_ == nullptr;
  if (own_context && own.Init(GetCaption(), environment_.Get(), true) != S_OK) return;
  if (!GetRoot().SaveData()) {
    if (own_context) {
      own.Release(false, false);
      // The objects hold their old values again; show them.
      for (TBasePropertyDialogElem* editor : editors) editor->Refresh();
    }
    return;
  }
  if (own_context) own.Release(true, false);
  EndDialog(IDOK);
}

CElementDialog* CreatePropertiesDialog(HWND parent, const YString& caption, IPropertyObjectSet* set,
                                       IUnknown* environment, bool flag, int32_t, int32_t, POExecutionContext* ctx) {
  auto* dialog = new CPropertiesDialog(parent, caption, set, environment, flag, ctx);
  if (!dialog->Build()) {
    delete dialog;
    return nullptr;
  }
  return dialog;
}
