/*
 * Turns the property sheet of a set's first object into a row of tabs over one container per
 * section. Build first sorts the sheet's entries by section, then makes the tabs and containers,
 * and last asks for an editor per entry and places it in its container. The containers only borrow
 * the editors, while editors_ holds the references that the lookups and the modified check go
 * through.
 */
#include "project/dialogs/property_page_elem.h"

#include "platform/dialogs/element_creators.h"
#include "platform/framework/propclass/property_sheet.h"

namespace {

HRESULT MakeEditor(const TPropertySheetEntry& entry, IPropertyObjectSet* set, IUnknown* environment,
                   POExecutionContext* ctx, IDialogElement** out) {
  // The class's own creator comes first, then a choice list for a class of kind 1, then the
  // standard editor. An entry without a class goes straight to the standard one.
  TPropertyDialogElemCreator* creator = entry.property_class ? entry.property_class->get_elem_creator() : nullptr;
  if (creator != nullptr) return creator->create_element(set, kPropertiesDialogTarget, entry.id, entry.flags,
                                                         environment, ctx, out);
  if (entry.property_class && entry.property_class->get_kind() == 1) {
    TEnumPropertyDialogElemCreator choice(nullptr, 0, nullptr);
    return choice.create_element(set, kPropertiesDialogTarget, entry.id, entry.flags, environment, ctx, out);
  }
  TStdPropertyDialogElemCreator standard(nullptr, true);
  return standard.create_element(set, kPropertiesDialogTarget, entry.id, entry.flags, environment, ctx, out);
}

}  // namespace

// The page carries no name of its own: a scripted answer naming the
// dialog's title must not find it.
CPropertyPageElem::CPropertyPageElem(YString title, IPropertyObjectSet* set, IUnknown* environment,
                                     POExecutionContext* ctx)
    : CContainerDialogElem("", 0, 0, 0, nullptr), title_(std::move(title)), set_(set), environment_(environment),
      ctx_(ctx) {}

// The tabs let go of the borrowed editors before their faces go.
CPropertyPageElem::~CPropertyPageElem() {
  SetRowsCount(0);
  editors_.clear();
}

bool CPropertyPageElem::Build() {
  if (!set_ || set_->count() == 0) return false;
  ComPtr<IPropertyObject> first;
  if (set_->get_at(0, &first) != S_OK || !first) return false;
  std::vector<YString> captions;
  std::vector<std::pair<TPropertySheetEntry, int32_t>> placed;
  // The first object's sheet stands for the whole set, though the editors are made for all of its
  // objects.
  for (const TPropertySheetEntry& entry : GetPropertySheet(first->GetMapFactory())) {
    const YString& section = entry.section.GetCaption();
    if (section.empty()) continue;
    // A section gets its tab number where it first appears: entries of sections A, B, A go to
    // pages 0, 1, 0 and leave two captions.
    int32_t page = 0;
    while (page < static_cast<int32_t>(captions.size()) && captions[page] != section) ++page;
    if (page == static_cast<int32_t>(captions.size())) captions.push_back(section);
    placed.emplace_back(entry, page);
  }
  // The tab row carries no name, so a scripted answer never takes it for
  // a property or a button of the same caption.
  tabs_ = new CChoiceDialogElem("", 0, captions, 0, 0, nullptr);
  // The tabs take row 0 and all containers share row 1. Container i must match caption i, since
  // the page numbers in `placed` index both.
  AddItem(tabs_, 0, 1.0, true);
  for (size_t i = 0; i < captions.size(); ++i) {
    auto* page = new CContainerDialogElem("", 0, 0, 0, nullptr);
    AddItem(page, 1, 1.0, true);
    pages_.push_back(page);
  }
  for (auto& [entry, page] : placed) {
    ComPtr<IDialogElement> face;
    // A property whose editor cannot be made is passed over and does not fail the page;
    // GetPropertyElement then answers null for it, and its tab may stay empty.
    if (MakeEditor(entry, set_.Get(), environment_.Get(), ctx_, &face) != S_OK || !face) continue;
    CDialogElement* elem = face->GetElement();
    if (elem == nullptr) continue;
    if (elem->GetName().empty()) elem->SetName(entry.caption);
    CContainerDialogElem* holder = pages_[page];
    // Each editor takes a new row at the end. The reference in editors_ must outlive the borrowed
    // place, which is why a refused editor is not recorded.
    if (!holder->AddBorrowedItem(elem, holder->GetRowsCount(), 1.0, true)) continue;
    editors_.push_back({entry.id, page, face});
  }
  SelectTab(0);
  return true;
}

CContainerDialogElem* CPropertyPageElem::GetPageElem(int32_t index) const {
  return index >= 0 && index < GetPageCount() ? pages_[index] : nullptr;
}

void CPropertyPageElem::SelectTab(int32_t index) {
  // An index out of range leaves the current tab as it is.
  if (tabs_ == nullptr || index < 0 || index >= GetPageCount()) return;
  const TStoredBinValue chosen = TStoredBinValue::Of<int32_t>(kBinSigned, index);
  tabs_->SetBinValue(chosen);
}

TBasePropertyDialogElem* CPropertyPageElem::GetPropertyElement(int32_t id) const {
  // Null also when the editor exists but is not a TBasePropertyDialogElem.
  for (const Editor& e : editors_)
    if (e.id == id) return dynamic_cast<TBasePropertyDialogElem*>(e.face->GetElement());
  return nullptr;
}

std::vector<TBasePropertyDialogElem*> CPropertyPageElem::GetPageEditors(int32_t index) const {
  std::vector<TBasePropertyDialogElem*> found;
  for (const Editor& e : editors_)
    if (e.page == index)
      if (auto* editor = dynamic_cast<TBasePropertyDialogElem*>(e.face->GetElement())) found.push_back(editor);
  return found;
}

bool CPropertyPageElem::IsModified() const {
  // Editors of other element types are not asked, so a change in one of them does not show here.
  for (const Editor& e : editors_)
    if (auto* editor = dynamic_cast<TBasePropertyDialogElem*>(e.face->GetElement()); editor && editor->IsDirty())
      return true;
  return false;
}

CPropertyPageElem* CreatePropertyPage(const YString& title, int32_t, IPropertyObjectSet* set, IUnknown* environment,
                                      POExecutionContext* ctx, int32_t, int32_t, bool) {
  auto* page = new CPropertyPageElem(title, set, environment, ctx);
  // No parent owns the page yet, so a page that could not be built is deleted here.
  if (!page->Build()) {
    delete page;
    return nullptr;
  }
  return page;
}
