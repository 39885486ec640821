// The editors of options that hold several choices (a bit set ticked in a
// list, an ordered column list in the slots of an array property) and the
// creators of a module's own editors, through the properties dialog and
// scripted answers.
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "platform/dialogs/choice_set_creators.h"
#include "platform/dialogs/number_elements.h"
#include "platform/dialogs/properties_dialog.h"
#include "platform/dialogs/property_elem_creators.h"
#include "platform/dialogs/tests/test_options.h"
#include "platform/framework/propclass/value_text.h"
#include "platform/ui/ui.h"

namespace {

using kvdlg::testing::SetOf;

constexpr int32_t kFilter = 5;   // a bit set of the filter class's items
constexpr int32_t kColumns = 6;  // five 16-bit column ids
constexpr int32_t kWidth = 7;    // 1 to 3000
constexpr int32_t kPlaces = 8;   // each item's position among the shown ones, 0xFFFF hidden
// The four offered columns leave one slot for the end mark, while the five placed items need one
// slot each.
constexpr size_t kSlots = 5;

const CLSID CLSID_ReportOptions = MakeGuid("a0000000-0000-0000-0000-0000000000e2");

// The edited object. Its fields are public, so a test can store values the proxy would refuse and
// read results without going through it.
class ReportOptions : public TComObjectRoot, public TMapPropertyObject {
 public:
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IPropertyObject>(this, iid, ppv);
  }
  HRESULT FinalConstruct() { return TMapPropertyObjectImp::FinalConstruct(); }
  void FinalRelease() { TMapPropertyObjectImp::FinalRelease(); }
  IPropertyObjectFactory* GetMapFactory() override;

  uint32_t filter = 1;
  // Northing and Easting are chosen, and the first 0 ends the list.
  std::array<uint16_t, kSlots> columns{2002, 2003, 0, 0, 0};
  int32_t width = 100;
  // Slot i belongs to item i of the Places class: Name is first, Northing second, Length third,
  // while Easting and Code are hidden.
  std::array<uint16_t, kSlots> places{0, 1, 0xFFFF, 2, 0xFFFF};
};

// The cast is unchecked, so the object must be one made by ReportFactory.
ReportOptions* Of(IPropertyObject* o) { return static_cast<ReportOptions*>(o->GetMapObject()); }

// One proxy for the three properties; the column slots are addressed by
// index (an index outside the slots is refused, as a stored list longer
// than the property must not write past it), the width refuses what lies
// outside 1..3000.
class Proxy : public TPropertyProxy {
 public:
  Proxy(int32_t id, _bin_value_descr descr) : TPropertyProxy(id, "p" + std::to_string(id), descr, 0, 0) {}
  HRESULT GetValue(TMapPropertyObjectImp* o, yq_com::bin_value* out, int32_t i) override {
    ReportOptions* r = static_cast<ReportOptions*>(o);
    // The filter and the width answer before the index check, so the index has no effect on them.
    if (GetPropID() == kFilter) return out->Assign(TStoredBinValue::Of<uint32_t>(kBinUnsigned, r->filter));
    if (GetPropID() == kWidth) return out->Assign(TStoredBinValue::Of<int32_t>(kBinSigned, r->width));
    // The refusal also tells a reader where the array stops: indexes 0 to 4 answer and 5 does not.
    if (i < 0 || static_cast<size_t>(i) >= kSlots) return E_INVALIDARG;
    const auto& slots = GetPropID() == kPlaces ? r->places : r->columns;
    return out->Assign(TStoredBinValue::Of<uint16_t>(kBinUnsigned, slots[static_cast<size_t>(i)]));
  }
  HRESULT IsValidValue(TMapPropertyObjectImp*, const yq_com::bin_value& v, int32_t i) override {
    // The exact type and the presence of data come first, because the code after this dereferences
    // the result of ValueAsInteger without a test.
    if (!(v.GetDescr() == GetType()) || v.GetData() == nullptr) return KV_E_WRONG_VALUE_TYPE;
    if ((GetPropID() == kColumns || GetPropID() == kPlaces) && (i < 0 || static_cast<size_t>(i) >= kSlots))
      return E_INVALIDARG;
    if (GetPropID() == kWidth) {
      const int64_t n = *ValueAsInteger(v);
      if (n < 1 || n > 3000) return E_INVALIDARG;
    }
    return S_OK;
  }
  HRESULT SetValue(TMapPropertyObjectImp* o, const yq_com::bin_value& v, int32_t i) override {
    // The check is repeated on writing, so a caller that skipped IsValidValue still cannot index
    // past the slots.
    HRESULT hr = IsValidValue(o, v, i);
    if (hr != S_OK) return hr;
    ReportOptions* r = static_cast<ReportOptions*>(o);
    const int64_t n = *ValueAsInteger(v);
    if (GetPropID() == kFilter) r->filter = static_cast<uint32_t>(n);
    if (GetPropID() == kWidth) r->width = static_cast<int32_t>(n);
    // The type check has let through only two-byte unsigned values here, so the narrowing loses
    // nothing.
    if (GetPropID() == kColumns) r->columns[static_cast<size_t>(i)] = static_cast<uint16_t>(n);
    if (GetPropID() == kPlaces) r->places[static_cast<size_t>(i)] = static_cast<uint16_t>(n);
    return S_OK;
  }
};

class Factory : public TComObjectRoot, public TMapPropertyObjectFactory {
 public:
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) { return QueryFactoryInterface(iid, ppv); }
  const CLSID& GetClassId() const override { return CLSID_ReportOptions; }
  // The reference that Create leaves on the object passes to the caller through out.
  HRESULT CreateObject(IPropertyObject** out, IUnknown*) override {
    TComObject<ReportOptions>* obj = nullptr;
    HRESULT hr = TComObject<ReportOptions>::Create(&obj);
    *out = obj;
    return hr;
  }
};

// The picture width's field: a whole number from 1 to 3000.
class CWidthDialogElem : public CIntDialogElem {
 public:
  CWidthDialogElem(YString name, int32_t id, IUnknown*) : CIntDialogElem(std::move(name), id, 100, 1, 3000, 0.3, nullptr) {}
};

// Makes a property class and gives up the reference Create left on it. The result must therefore
// go into a TIfacePropertyProxy, and the typed pointer in out is borrowed: it is good only while
// that entry holds the class.
template <class C>
IUnknown* NewClass(C** out = nullptr) {
  TComObject<C>* c = nullptr;
  TComObject<C>::Create(&c);
  c->InternalRelease();  // the sheet entry takes the one reference
  if (out) *out = c;
  return static_cast<IPropertyClass*>(c);
}

// Registers each property twice under the same id: a Proxy that reads and writes the value, and a
// TIfacePropertyProxy that carries its caption and the property class whose creator makes the
// editor.
IPropertyObjectFactory* MakeFactory() {
  TComObject<Factory>* f = nullptr;
  TComObject<Factory>::Create(&f);  // kept for the process
  f->Init(nullptr, 0, "ReportOptions");
  f->InsertProperty(new Proxy(kFilter, {kBinUnsigned, 4, 1}));
  // The descriptor is that of a single slot, not of an array of five, since the proxy reaches the
  // slots by index.
  f->InsertProperty(new Proxy(kColumns, {kBinUnsigned, 2, 1}));
  f->InsertProperty(new Proxy(kWidth, {kBinSigned, 4, 1}));
  TEnumPropertyClass* filter = nullptr;
  IUnknown* filter_class = NewClass(&filter);
  // The order fixes the bits: All is 1, PostProcessed 2 and Adjusted 4.
  const char* items[] = {"All", "PostProcessed", "Adjusted"};
  filter->Init(items, 3, static_cast<const char*>(""), new TFilterPropertyDialogElemCreator(filter), false);
  TPropertyClass* width = nullptr;
  IUnknown* width_class = NewClass(&width);
  // True lets the creator edit several objects at once; with false it answers S_FALSE for a set of
  // two.
  width->SetElemCreator(new TUsualPropertyDialogElemCreator<CWidthDialogElem>(true));
  f->InsertProperty(new TIfacePropertyProxy(kFilter, "Select", 0x20000, filter_class, "Report", 1105));
  TEnumFlagPropertyClass* columns = nullptr;
  IUnknown* columns_class = NewClass(&columns);
  // The number beside each caption is what a column slot stores when that item is chosen.
  const TEnumFlagItem offered[] = {{"Name", 1}, {"Northing", 2002}, {"Easting", 2003}, {"Length", 24}};
  // In this mode the slots take the ids of the chosen items in the order chosen, with 0 after the
  // last.
  columns->Init(offered, 4, "", new TBrowsePropertyDialogElemCreator(columns, 0), false);
  f->InsertProperty(new TIfacePropertyProxy(kColumns, "Columns", 0x20000, columns_class, "Report", 1106));
  f->InsertProperty(new TIfacePropertyProxy(kWidth, "Width", 0x20000, width_class, "Report", 1107));
  f->InsertProperty(new Proxy(kPlaces, {kBinUnsigned, 2, 1}));
  TEnumFlagPropertyClass* places = nullptr;
  IUnknown* places_class = NewClass(&places);
  // The order matters here: an item's index is its slot, so moving an item would change the
  // meaning of stored positions.
  const TEnumFlagItem placed[] = {{"Name", 1}, {"Northing", 2002}, {"Easting", 2003}, {"Length", 24}, {"Code", 15}};
  // In this mode a slot holds its item's position among the shown ones instead of an id.
  places->Init(placed, 5, "", new TBrowsePropertyDialogElemCreator(places, kBrowsePositions), false);
  f->InsertProperty(new TIfacePropertyProxy(kPlaces, "Places", 0x20000, places_class, "Report", 1108));
  return f;
}

// The factory is built on first use and then shared, so the objects of a test have the same
// properties and classes.
IPropertyObjectFactory* ReportFactory() {
  static IPropertyObjectFactory* f = MakeFactory();
  return f;
}

// Defined down here because the factory creates ReportOptions objects and the objects ask for the
// factory, so each needs the other declared first.
IPropertyObjectFactory* ReportOptions::GetMapFactory() { return ReportFactory(); }

ComPtr<IPropertyObject> NewReportOptions() {
  ComPtr<IPropertyObject> o;
  KVCreatePropertyObject(ReportFactory(), nullptr, &o);
  return o;
}

// Copies the slots into a vector, so that a test can compare all five with a literal list.
std::vector<uint16_t> Columns(IPropertyObject* o) {
  return {Of(o)->columns.begin(), Of(o)->columns.end()};
}

// Gives each test an empty prompt script and an environment of its own. A test queues its answers
// before it runs the dialog, then looks at the object and the warnings.
class ChoiceSetEditors : public ::testing::Test {
 protected:
  void SetUp() override {
    kvui::ResetPromptScript();
    ASSERT_EQ(KVCoCreateEnvironment(true, &env), S_OK);
  }
  void TearDown() override { kvui::ResetPromptScript(); }
  // The first field is the title given to the dialogs of these tests.
  static void Answer(const char* answer) { kvui::AddScriptedAnswer({"Options", std::nullopt, answer}); }
  // Keeps the order of the transcript and skips prompts that drew no warning.
  static std::vector<std::string> Warnings() {
    std::vector<std::string> warnings;
    for (const kvui::PromptRecord& r : kvui::PromptTranscript())
      if (!r.warning.empty()) warnings.push_back(r.warning);
    return warnings;
  }
  // Builds a new dialog for each call and destroys it on return, so the editors read the objects
  // as they stand at that moment.
  int32_t Run(IPropertyObjectSet* set) {
    std::unique_ptr<CElementDialog> dialog(CreatePropertiesDialog(nullptr, "Options", set, env.Get(), false, 0, 0, nullptr));
    // A dialog that could not be made gives -2, which is neither IDOK nor IDCANCEL.
    return dialog ? dialog->DoModal() : -2;
  }
  ComPtr<IUnknown> env;
};

TEST_F(ChoiceSetEditors, TickedItemsAndChosenColumnsAreWrittenAsABitSetAndAsSlotsEndingWithZero) {
  ComPtr<IPropertyObject> a = NewReportOptions();
  Answer("Select=PostProcessed;Adjusted");
  // The order of the answer counts, not that of the offer: 24, 1 and 2003 fill three slots and the
  // remaining two become 0.
  Answer("Columns=Length;Name;Easting");
  Answer("Width=2500");
  Answer("OK");
  // The temporary set lives to the end of the full expression, so it outlasts the dialog run.
  EXPECT_EQ(Run(SetOf({a.Get()}).Get()), IDOK);
  // The message is evaluated only when the check fails, so indexing the first warning never
  // touches an empty list.
  EXPECT_TRUE(Warnings().empty()) << Warnings()[0];
  // PostProcessed 2 and Adjusted 4 make 6; the bit of All, set by default, is gone because the
  // answer replaces the whole set.
  EXPECT_EQ(Of(a.Get())->filter, 6u);
  EXPECT_EQ(Columns(a.Get()), (std::vector<uint16_t>{24, 1, 2003, 0, 0}));
  EXPECT_EQ(Of(a.Get())->width, 2500);
}

TEST_F(ChoiceSetEditors, ByPositionsTheShownItemsAreTickedInPositionOrderAndWrittenBack) {
  ComPtr<IPropertyObject> a = NewReportOptions();
  {
    // This dialog sits in its own block, so it is destroyed before the scripted run below opens
    // another on the same object.
    std::unique_ptr<CElementDialog> dialog(
        CreatePropertiesDialog(nullptr, "Options", SetOf({a.Get()}).Get(), env.Get(), false, 0, 0, nullptr));
    auto* browse = dynamic_cast<TBrowsePropertyDialogElem*>(
        static_cast<CPropertiesDialog*>(dialog.get())->GetPropertyElement(kPlaces));
    ASSERT_NE(browse, nullptr);
    // The fields change behind the editor's back, so SetObject has to bind the object again for
    // the picker to show them. Northing has position 0, Length 1 and Name 2, which gives 2002, 24,
    // 1.
    Of(a.Get())->places = {2, 0, 0xFFFF, 1, 0xFFFF};
    browse->SetObject(SetOf({a.Get()}).Get(), true);
    EXPECT_EQ(static_cast<CPickListDialogElem*>(browse->GetElement())->GetChosen(),
              (std::vector<int32_t>{2002, 24, 1}))
        << "every item but the hidden ones, by their positions";
  }
  // Code is picked first, so slot 4 gets 0; Name comes second, so slot 0 gets 1. The three items
  // left out get 0xFFFF.
  Answer("Places=Code;Name");
  Answer("OK");
  EXPECT_EQ(Run(SetOf({a.Get()}).Get()), IDOK);
  EXPECT_TRUE(Warnings().empty());
  const std::vector<uint16_t> places(Of(a.Get())->places.begin(), Of(a.Get())->places.end());
  EXPECT_EQ(places, (std::vector<uint16_t>{1, 0xFFFF, 0xFFFF, 0xFFFF, 0}));
}

TEST_F(ChoiceSetEditors, EmptyAnswersClearTheSetAndTheList) {
  ComPtr<IPropertyObject> a = NewReportOptions();
  // Nothing after the equals sign is still an answer: it clears the property, whereas a property
  // without an answer line stays untouched.
  Answer("Select=");
  Answer("Columns=");
  Answer("OK");
  EXPECT_EQ(Run(SetOf({a.Get()}).Get()), IDOK);
  EXPECT_EQ(Of(a.Get())->filter, 0u);
  // With nothing chosen the end mark falls in the first slot, and the old ids behind it are zeroed
  // as well.
  EXPECT_EQ(Columns(a.Get()), (std::vector<uint16_t>(kSlots, 0)));
}

TEST_F(ChoiceSetEditors, AStoredListEndsAtItsEndMarkAndEachColumnIsChosenOnce) {
  ComPtr<IPropertyObject> a = NewReportOptions();
  // No item has id 7, so a reader that went on past the mark would meet ids that are not on offer.
  Of(a.Get())->columns = {2002, 0xFFFF, 7, 7, 7};  // the list ends at 0xFFFF
  std::unique_ptr<CElementDialog> dialog(
      CreatePropertiesDialog(nullptr, "Options", SetOf({a.Get()}).Get(), env.Get(), false, 0, 0, nullptr));
  auto* editor = static_cast<CPropertiesDialog*>(dialog.get())->GetPropertyElement(kColumns);
  ASSERT_NE(editor, nullptr);
  auto* browse = dynamic_cast<TBrowsePropertyDialogElem*>(editor);
  ASSERT_NE(browse, nullptr);
  // The property class offers four items, so the count of five must come from the property and not
  // from the offer.
  EXPECT_EQ(browse->GetSlotCount(), kSlots) << "the slots the property answers";
  auto* picker = static_cast<CPickListDialogElem*>(browse->GetElement());
  EXPECT_EQ(picker->GetChosen(), std::vector<int32_t>{2002});
  EXPECT_FALSE(picker->AcceptsInput("Name;Name")) << "a column once";
  // Height is not among the offered captions.
  EXPECT_FALSE(picker->AcceptsInput("Height"));
  dialog.reset();

  // Every offered column fits: the slot after the last holds the end mark.
  Answer("Columns=Name;Northing;Easting;Length");
  Answer("OK");
  EXPECT_EQ(Run(SetOf({a.Get()}).Get()), IDOK);
  EXPECT_EQ(Columns(a.Get()), (std::vector<uint16_t>{1, 2002, 2003, 24, 0}));
}

TEST_F(ChoiceSetEditors, ObjectsThatDifferShowNothingAndOkWritesTheSameChoicesToAll) {
  ComPtr<IPropertyObject> a = NewReportOptions(), b = NewReportOptions();
  // Both properties now differ between the two objects: the column lists, and the filters 1 and 4.
  Of(b.Get())->columns = {1, 0, 0, 0, 0};
  Of(b.Get())->filter = 4;
  std::unique_ptr<CElementDialog> dialog(CreatePropertiesDialog(nullptr, "Options", SetOf({a.Get(), b.Get()}).Get(),
                                                                env.Get(), false, 0, 0, nullptr));
  auto* props = static_cast<CPropertiesDialog*>(dialog.get());
  // Differing lists are not merged: the picker starts empty, so what is answered below becomes the
  // whole list for both objects.
  EXPECT_TRUE(static_cast<CPickListDialogElem*>(
                  static_cast<TBasePropertyDialogElem*>(props->GetPropertyElement(kColumns))->GetElement())
                  ->GetChosen()
                  .empty());
  EXPECT_EQ(static_cast<CTickListDialogElem*>(
                static_cast<TBasePropertyDialogElem*>(props->GetPropertyElement(kFilter))->GetElement())
                ->GetTicks(),
            0u);
  Answer("Columns=Northing");
  Answer("OK");
  // The dialog inspected above is the one that runs, so the answers meet editors that started out
  // empty.
  EXPECT_EQ(dialog->DoModal(), IDOK);
  EXPECT_EQ(Columns(a.Get()), (std::vector<uint16_t>{2002, 0, 0, 0, 0}));
  EXPECT_EQ(Columns(b.Get()), (std::vector<uint16_t>{2002, 0, 0, 0, 0}));
  // Select got no answer, so its editor has no change to save. Writing the empty set it shows
  // would have cleared both filters.
  EXPECT_EQ(Of(a.Get())->filter, 1u) << "an untouched set stays as each object has it";
  EXPECT_EQ(Of(b.Get())->filter, 4u);
}

TEST_F(ChoiceSetEditors, AWidthOutsideItsLimitsIsRefusedNotClamped) {
  ComPtr<IPropertyObject> a = NewReportOptions();
  Of(a.Get())->width = 5000;  // stored by an older version: shown as it is
  std::unique_ptr<CElementDialog> dialog(
      CreatePropertiesDialog(nullptr, "Options", SetOf({a.Get()}).Get(), env.Get(), false, 0, 0, nullptr));
  // The field is found by its caption, as a scripted answer finds it.
  auto* field = static_cast<CPropertiesDialog*>(dialog.get())->FindAnswerTarget("Width");
  ASSERT_NE(field, nullptr);
  TStoredBinValue shown;
  ASSERT_TRUE(field->GetBinValue(shown));
  // 5000 lies above the limit of 3000, yet the field shows it unchanged, so opening the dialog
  // does not alter a stored value.
  EXPECT_EQ(ValueAsInteger(shown), 5000);
  dialog.reset();
  // One step outside each end of the range 1 to 3000.
  for (const char* answer : {"Width=0", "Width=3001"}) {
    // Each round starts with an empty script and transcript, so the single warning counted below
    // belongs to this answer alone.
    kvui::ResetPromptScript();
    Answer(answer);
    Answer("OK");
    // The refused value keeps OK from ending the dialog with IDOK, and the stored 5000 survives.
    EXPECT_EQ(Run(SetOf({a.Get()}).Get()), IDCANCEL) << answer;
    EXPECT_EQ(Warnings().size(), 1u) << answer;
    EXPECT_EQ(Of(a.Get())->width, 5000) << answer;
  }
}

TEST_F(ChoiceSetEditors, CreatorsRefuseNullArgumentsAndSeveralObjectsWhenTheyEditOne) {
  ComPtr<IPropertyObject> a = NewReportOptions(), b = NewReportOptions();
  ComPtr<IPropertyObjectSet> one = SetOf({a.Get()}), two = SetOf({a.Get(), b.Get()});
  // False means one object at a time, so the set of two gets S_FALSE and no element, which is not
  // an error.
  TBasePropertyDialogElemCreator<TUsualPropeptyDialogElem<CWidthDialogElem>> single(false);
  TUsualPropertyDialogElemCreator<CWidthDialogElem> several(true);
  // Both choice creators are given no property class, so they have to find the items through the
  // property of the edited objects.
  TFilterPropertyDialogElemCreator filter(nullptr);
  TBrowsePropertyDialogElemCreator browse(nullptr, kBrowseIdList);
  // Each row names a creator, its arguments and the expected result. A null set or a null out
  // pointer gives E_POINTER, and only the single-object creator turns down two objects.
  const struct {
    TPropertyDialogElemCreator* creator;
    int32_t id;
    IPropertyObjectSet* set;
    bool with_out;
    HRESULT result;
  } cases[] = {
      {&single, kWidth, one.Get(), true, S_OK},      {&single, kWidth, two.Get(), true, S_FALSE},
      {&single, kWidth, nullptr, true, E_POINTER},   {&single, kWidth, one.Get(), false, E_POINTER},
      {&several, kWidth, two.Get(), true, S_OK},     {&several, kWidth, nullptr, true, E_POINTER},
      {&filter, kFilter, two.Get(), true, S_OK},     {&filter, kFilter, nullptr, true, E_POINTER},
      {&filter, kFilter, one.Get(), false, E_POINTER},
      {&browse, kColumns, two.Get(), true, S_OK},    {&browse, kColumns, nullptr, true, E_POINTER},
  };
  for (const auto& c : cases) {
    ComPtr<IDialogElement> out;
    const HRESULT hr =
        c.creator->create_element(c.set, kPropertiesDialogTarget, c.id, 0, env.Get(), nullptr, c.with_out ? &out : nullptr);
    // The loop variable refers into the array, so the pointer difference is the row number shown
    // on a failure.
    EXPECT_EQ(hr, c.result) << &c - cases;
    // An element must come back with S_OK and with no other result, S_FALSE included.
    EXPECT_EQ(out != nullptr, c.result == S_OK) << &c - cases;
  }
  ComPtr<IDialogElement> out;
  ASSERT_EQ(filter.create_element(one.Get(), kPropertiesDialogTarget, kFilter, 0, env.Get(), nullptr, &out), S_OK);
  // Two steps lead to the list: out gives the property editor, and that editor's own GetElement
  // gives the control inside it.
  auto* ticks = static_cast<CTickListDialogElem*>(static_cast<TBasePropertyDialogElem*>(out->GetElement())->GetElement());
  EXPECT_EQ(ticks->GetItems(), (std::vector<YString>{"All", "PostProcessed", "Adjusted"}))
      << "without a class of its own the creator offers the property's";
  // The object still has its default filter, 1, so only All is ticked.
  EXPECT_EQ(ticks->GetTicks(), 1u);
  ASSERT_EQ(browse.create_element(one.Get(), kPropertiesDialogTarget, kColumns, 0, env.Get(), nullptr, &out), S_OK);
  auto* picker = static_cast<CPickListDialogElem*>(static_cast<TBasePropertyDialogElem*>(out->GetElement())->GetElement());
  ASSERT_EQ(picker->GetItems().size(), 4u);
  // The items keep the order of the offer, so Length, given last, is at index 3.
  EXPECT_EQ(picker->GetItems()[3].caption, "Length");
  // The default slots are 2002, 2003, 0, 0, 0, and reading stops at the first 0.
  EXPECT_EQ(picker->GetChosen(), (std::vector<int32_t>{2002, 2003}));
}

}  // namespace
