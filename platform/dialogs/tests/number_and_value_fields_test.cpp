// Whole-number fields (a caption and a spin-edit), the standard editor's
// number and text fields, and what an editor left empty writes.
#include <gtest/gtest.h>

#include "platform/dialogs/element_creators.h"
#include "platform/dialogs/number_elements.h"
#include "platform/dialogs/tests/test_options.h"
#include "platform/dialogs/value_field_elements.h"

using namespace kvdlg::testing;

TEST(NumberField, TakesTypedNumbersWithinItsRangeOrNothing) {
  CSpinEditDialogElem spin("", 8, 10, 1, 90, 0, nullptr);
  EXPECT_EQ(spin.GetNumber(), 10);
  struct Case {
    const char* text;
    bool accepted;
  };
  for (Case c : {Case{"1", true}, {"90", true}, {" 45 ", true}, {"", true}, {"0", false}, {"91", false},
                 {"-1", false}, {"4.5", false}, {"12a", false}, {"99999999999", false}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(spin.AcceptsInput(c.text), c.accepted);
  }
  ASSERT_TRUE(spin.PutInput("45"));
  EXPECT_EQ(spin.GetNumber(), 10) << "the control's until the dialog takes it";
  spin.TransferElemData(true);
  EXPECT_EQ(spin.GetNumber(), 45);
  ASSERT_TRUE(spin.PutInput(""));
  spin.TransferElemData(true);
  EXPECT_TRUE(spin.IsEmpty());
  EXPECT_FALSE(spin.PutInput("95"));
  EXPECT_TRUE(spin.IsEmpty()) << "refused input changes nothing";
}

TEST(NumberField, ShowsStoredIntegersOfAnyWidthEvenOutsideItsRange) {
  CSpinEditDialogElem spin("", 11, 10, 1, 86400, 0, nullptr);
  ASSERT_TRUE(spin.SetBinValue(TStoredBinValue::Of<uint32_t>(kBinUnsigned, 100000)));
  EXPECT_EQ(spin.GetNumber(), 100000);
  ASSERT_TRUE(spin.SetBinValue(TStoredBinValue::Of<uint8_t>(kBinUnsigned, 200)));
  EXPECT_EQ(spin.GetNumber(), 200);
  ASSERT_TRUE(spin.SetBinValue(TStoredBinValue::Of<int16_t>(kBinSigned, -3)));
  EXPECT_EQ(spin.GetNumber(), -3);
  EXPECT_FALSE(spin.SetBinValue(TStoredBinValue::Of<uint64_t>(kBinUnsigned, 1ull << 40)));
  EXPECT_FALSE(spin.SetBinValue(TStoredBinValue::Text("7")));
  EXPECT_EQ(spin.GetNumber(), -3);
  ASSERT_TRUE(spin.SetBinValue(TStoredBinValue()));
  EXPECT_TRUE(spin.IsEmpty());
  TStoredBinValue out;
  EXPECT_FALSE(spin.GetBinValue(out)) << "an empty field has no value to give";
}

TEST(NumberField, ItsCaptionNamesTheSpinEditItLabels) {
  CIntDialogElem field("", 8, 10, 1, 90, 0.3);
  ASSERT_EQ(field.GetRowsCount(), 1);
  ASSERT_EQ(field.GetItemCount(0), 2);
  EXPECT_TRUE(field.GetCaptionItem()->IsClassOf("CStaticDialogElem"));
  EXPECT_EQ(field.GetItem(0, 1), field.GetSpinEdit());
  EXPECT_DOUBLE_EQ(field.GetItemWeight(field.GetCaptionItem()), 0.3);
  EXPECT_DOUBLE_EQ(field.GetItemWeight(field.GetSpinEdit()), 0.7);
  field.SetName("Elevation Mask");
  EXPECT_EQ(field.GetCaptionItem()->GetName(), "Elevation Mask");
  EXPECT_EQ(field.FindElement("Elevation Mask"), field.GetSpinEdit()) << "a scripted answer types into the number";
  EXPECT_EQ(field.FindElementById(8), field.GetSpinEdit());
  ASSERT_TRUE(field.SetBinValue(TStoredBinValue::Of<int32_t>(kBinSigned, 30)));
  TStoredBinValue v;
  ASSERT_TRUE(field.GetBinValue(v));
  EXPECT_EQ(*static_cast<const int32_t*>(v.GetData()), 30);
}

TEST(ValueFields, TheStandardEditorShowsNumbersAndTextsInLabelledFields) {
  ComPtr<IPropertyObject> options = NewOptions();
  TStdPropertyDialogElemCreator standard(nullptr, true);
  struct Case {
    int32_t id;
    const char* kind;
  };
  for (Case c : {Case{kDryTemp, "CDoubleDialogElem"}, {kName, "CStringDialogElem"}, {kElevationMask, ""}}) {
    SCOPED_TRACE(c.id);
    ComPtr<IDialogElement> face;
    ASSERT_EQ(standard.create_element(SetOf({options.Get()}).Get(), kPropertiesDialogTarget, c.id, 0, nullptr, nullptr,
                                      &face),
              S_OK);
    CDialogElement* inner = dynamic_cast<TBasePropertyDialogElem*>(face->GetElement())->GetElement();
    EXPECT_TRUE(inner->IsClassOf("CEditDialogElem")) << "still an edit field for whoever sets its style";
    if (*c.kind) {
      EXPECT_TRUE(inner->IsClassOf(c.kind));
    } else {
      EXPECT_FALSE(inner->IsClassOf("CValueFieldDialogElem")) << "integers keep the plain field";
    }
  }
}

TEST(ValueFields, KeepTheirRowSharesAndTheirTextLimit) {
  CDoubleDialogElem field("Pressure", 34, 0, nullptr);
  EXPECT_TRUE(field.SetItemShare(CValueFieldDialogElem::kCaptionItem, 0.7));
  EXPECT_TRUE(field.SetItemShare(CValueFieldDialogElem::kValueItem, 0.3));
  EXPECT_FALSE(field.SetItemShare(2, 0.1));
  EXPECT_EQ(field.GetItemShare(CValueFieldDialogElem::kCaptionItem), 0.7);
  EXPECT_EQ(field.GetItemShare(CValueFieldDialogElem::kValueItem), 0.3);
  field.SetTextLimit(6);
  EXPECT_TRUE(field.PutInput("1013.2"));
  EXPECT_FALSE(field.PutInput("1013.25"));
  EXPECT_EQ(field.ControlValue().AsText(), "1013.2");
}

TEST(ValueFields, AnEditorLeftEmptyEmptiesThePropertyWhenItCan) {
  ComPtr<IPropertyObject> options = NewOptions();
  TStdPropertyDialogElemCreator standard(nullptr, true);
  ComPtr<IDialogElement> face;
  ASSERT_EQ(standard.create_element(SetOf({options.Get()}).Get(), kPropertiesDialogTarget, kElevationMask, 0, nullptr,
                                    nullptr, &face),
            S_OK);
  auto* editor = dynamic_cast<TBasePropertyDialogElem*>(face->GetElement());
  ASSERT_TRUE(editor->GetElement()->PutInput(""));
  editor->TransferElemData(true);
  EXPECT_TRUE(editor->IsDirty());
  EXPECT_EQ(editor->CheckCurrentInput(), S_OK) << "emptying decides";
  EXPECT_FALSE(editor->SaveData()) << "these options cannot be emptied";
  EXPECT_EQ(IntOf(options.Get(), kElevationMask), 10);
}
