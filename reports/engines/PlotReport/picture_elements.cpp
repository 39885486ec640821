/*
 * Builds the editors of the three picture options and attaches each to its property class through
 * an element creator. The width and height fields share one start value, one range and one layout.
 * The check box drives them both: EnableSizeFields reads the box's current state and switches the
 * two fields by property id, first when the box's window has been made and again after a change by
 * the user or of the box's own property.
 */
#include "reports/engines/PlotReport/picture_elements.h"

#include "framework/module/module_instance.h"
#include "platform/dialogs/basic_elements.h"
#include "platform/dialogs/property_elem_creators.h"
#include "platform/framework/propclass/value_text.h"
#include "reports/engines/PlotReport/picture_options.h"

namespace {

// The edit's start value, limits and caption share, as the item's sheet has them.
constexpr int32_t kInitial = 100;
constexpr double kCaptionShare = 0.3;

// Property 12 of the set's first object.
bool FirstObjectUsesOriginalSize(IPropertyObjectSet* set) {
  ComPtr<IPropertyObject> first;
  // Only the first object decides, even when the set holds more. An empty set, a failed read or a
  // value that is no integer gives an unticked box.
  if (set == nullptr || set->count() == 0 || set->get_at(0, &first) != S_OK || !first) return false;
  TStoredBinValue value;
  if (first->get_Value(kUseOriginalSizeId, &value, 0) != S_OK) return false;
  std::optional<int64_t> n = ValueAsInteger(value);
  return n && *n != 0;
}

}  // namespace

CPictureWidthDialogElem::CPictureWidthDialogElem(YString name, int32_t id, IUnknown*)
    : CIntDialogElem(std::move(name), id, kInitial, kPictureSizeMin, kPictureSizeMax, kCaptionShare,
                     GetModuleInstance()) {}

CPictureHeightDialogElem::CPictureHeightDialogElem(YString name, int32_t id, IUnknown*)
    : CIntDialogElem(std::move(name), id, kInitial, kPictureSizeMin, kPictureSizeMax, kCaptionShare,
                     GetModuleInstance()) {}

TUseOriginalSizePropeptyDialogElem::TUseOriginalSizePropeptyDialogElem(IPropertyObjectSet* set, int32_t target,
                                                                       int32_t id, uint32_t flags,
                                                                       IUnknown* environment, POExecutionContext* ctx)
    : TBasePropertyDialogElem(set, target, id, flags, environment, ctx) {
  // A box is made only when the base has supplied no element; its start state is read from the
  // set.
  if (GetElement() == nullptr)
    SetElement(new CCheckDialogElem("", id, FirstObjectUsesOriginalSize(set), 0, GetModuleInstance()));
  SetObject(set, true);
}

bool TUseOriginalSizePropeptyDialogElem::CreateElem(HWND parent) {
  if (!TBasePropertyDialogElem::CreateElem(parent)) return false;
  EnableSizeFields();
  return true;
}

void TUseOriginalSizePropeptyDialogElem::OnPropertyChange(int32_t id, const yq_com::bin_value& value) {
  // EnableSizeFields reads the box and not `value`, so the base has to handle the change first, or
  // the fields could follow the old state.
  TBasePropertyDialogElem::OnPropertyChange(id, value);
  if (id == GetPropID()) EnableSizeFields();
}

// The fields follow what the box shows: the user's state, or the item's
// while the user has not touched it.
void TUseOriginalSizePropeptyDialogElem::EnableSizeFields() {
  const auto* box = dynamic_cast<const CCheckDialogElem*>(GetElement());
  // An element that is no check box counts as unticked, which leaves both size fields enabled.
  const bool original = box != nullptr && box->IsChecked();
  EnableOtherElement(this, kPictureWidthId, !original);
  EnableOtherElement(this, kPictureHeightId, !original);
}

TPictureWidthPropClass::TPictureWidthPropClass() {
  SetElemCreator(new TUsualPropertyDialogElemCreator<CPictureWidthDialogElem>(true));
}
TPictureHeightPropClass::TPictureHeightPropClass() {
  SetElemCreator(new TUsualPropertyDialogElemCreator<CPictureHeightDialogElem>(true));
}
TUseOriginalSizePropertyClass::TUseOriginalSizePropertyClass() {
  SetElemCreator(new TBasePropertyDialogElemCreator<TUseOriginalSizePropeptyDialogElem>(false));
}
