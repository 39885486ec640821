// The elements of the criteria dialogs, over the dialog library's: a combo
// box whose items carry data values, the editable Source combo box (typed
// text plus a list of known texts), a multiple-selection list with item
// data, and the length field shown in the project's linear unit.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/dialogs/basic_elements.h"
#include "platform/dialogs/choice_element.h"
#include "platform/dialogs/container_element.h"
#include "platform/dialogs/list_box_element.h"
#include "platform/dialogs/named_list_elements.h"
#include "platform/dialogs/value_field_elements.h"
#include "platform/framework/propclass/property_class_wrappers.h"

// An item of a list or combo box: its text's string id and its data.
struct TCriteriaItem {
  uint32_t text_id;
  uint32_t data;
};

// A drop-down list whose choice is stored as the chosen item's data value.
class TDataComboElem : public CChoiceDialogElem {
 public:
  TDataComboElem(YString label, int32_t id, const std::vector<TCriteriaItem>& items, HINSTANCE module);
  // Chooses the item whose data equals `data`; none when no item has it.
  void SelectData(uint32_t data);
  // The chosen item's data, `none` while nothing is chosen.
  uint32_t SelectedData(uint32_t none) const;

 private:
  std::vector<uint32_t> data_;
};

// The Source field: the platform's editable combo box (a field the user
// types a mask into, with a drop-down of texts to choose from), offering
// the job's sources. Choosing an item puts its text in the field.
class TEditComboElem : public CNamedComboBoxDialogElem {
 public:
  TEditComboElem(YString label, int32_t id, HINSTANCE module);
  // -1 when the list does not hold the text.
  int32_t FindItem(const YString& text) const;
  // Appends the text unless the list holds it already.
  void AddItem(const YString& text);
  std::vector<YString> Items() const;
  // Appends the distinct sources (property 51) of the objects of `clsid`
  // in the job of the selection's first object, in the order first met;
  // nothing for an empty selection.
  void AddSourcesOf(IPropertyObjectSet* selection, REFCLSID clsid);
};

// A multiple-selection list whose items carry data; the selection is
// stored as a bit per list position (bit i mod 32 for item i).
class TDataListElem : public CListBoxDialogElem {
 public:
  TDataListElem(YString label, int32_t id, const std::vector<TCriteriaItem>& items, HINSTANCE module);
  void SelectPositions(uint32_t bits);
  uint32_t SelectedPositions() const;
  // The OR of the selected items' data; 0 when none is selected.
  uint32_t SelectedDataUnion() const;
};

// A length: edited in the project's linear unit (unit options, property
// 31), held in metres. The control id is shared by the container and its
// number field, and the id finds the field, which takes the input.
class TLinearUnitDialogElem : public CContainerDialogElem {
 public:
  // `value` in metres; `flag`, `decimals`, `label_share` and `value_share`
  // go unchanged to the number field (CDoubleDialogElem).
  TLinearUnitDialogElem(YString label, int32_t id, IUnknown* environment, double value, bool flag, int32_t decimals,
                        double label_share, double value_share, HINSTANCE module);
  // The length typed; while the field still shows the text it was given,
  // the length it was given: that text is rounded to the field's decimals
  // in another unit, and an OK must not move a stored length (0.05 m shown
  // as 0.16404 ft would come back as 0.049999392 m).
  double GetValue() const;
  void SetValue(double metres);
  const TComMeasureUnit& Unit() const { return unit_; }
  CDialogElement* FindElementById(int32_t id) override;

 private:
  CDoubleDialogElem* edit_ = nullptr;
  CStaticDialogElem* unit_label_ = nullptr;
  TComMeasureUnit unit_;
  double given_metres_ = 0.0;
  YString given_text_;
};

namespace kvselect {
// A text field labelled with string `label_id` showing `value`.
CStringDialogElem* NewTextField(uint32_t label_id, int32_t id, const YString& value, HINSTANCE module);
// The host's text of an 8-bit value of property `id` of class `clsid` (its
// property class's as_text); `fallback` when the host gives none.
YString ByteValueText(REFCLSID clsid, int32_t id, uint8_t value, const YString& fallback);
// The text a text field shows now (its element data after a transfer).
YString ElementText(const CDialogElement* elem);
void SetElementText(CDialogElement* elem, const YString& text);
}  // namespace kvselect
