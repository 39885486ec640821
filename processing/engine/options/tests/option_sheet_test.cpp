// The options' dialog properties: pages and groups, captions, order
// numbers, flags, the lists the enumerations offer and the layout of the
// troposphere fields.
#include "platform/dialogs/number_elements.h"
#include "platform/dialogs/value_field_elements.h"
#include "platform/framework/propclass/enum_property_class.h"
#include "processing/engine/options/tests/options_fixture.h"

using namespace kvprocessing;
using namespace kvprocessing::testing;

namespace {

const TPropertySheetEntry* EntryOf(const std::vector<TPropertySheetEntry>& sheet, int32_t id) {
  for (const TPropertySheetEntry& e : sheet)
    if (e.id == id) return &e;
  return nullptr;
}

}  // namespace

// Where each option is shown: its page, its group and its caption, in the
// order the dialog lists them within a group.
TEST_F(OptionsTest, EachOptionSitsInItsGroupOnItsPage) {
  const std::vector<TPropertySheetEntry> sheet = GetPropertySheet(Factory());
  ASSERT_EQ(sheet.size(), 24u);
  const YString general = "Process/Omnisat PostProcess\\General", engine = "Process/Omnisat PostProcess\\Engine",
                tropo = "Process/Omnisat PostProcess\\Troposphere";
  struct Group {
    YString page;
    YString group;
    int32_t number;
    uint32_t flags;
    std::vector<YString> captions;
  };
  const std::vector<Group> expected = {
      {general, "General", 1100, 0,
       {"Elevation Mask", "System", "Enable continuous kinematic", "Compute DOPs", "Use auto import",
        "Enable go kinematic"}},
      {general, "General\\Static", 1100, 256, {"Save Residuals", "Max length of vector(km)"}},
      {general, "General\\Static\\Minimum duration", 1201, 256, {"", "Min observation time(sec)"}},
      {engine, "General\\Static", 1201, 256, {"Engine Mode:"}},
      {engine, "General\\Stop&Go", 1201, 256, {"Engine Mode:"}},
      {engine, "General\\Kinematic", 1201, 256, {"Engine Mode:"}},
      {tropo, "General\\Troposphere", 1202, 256,
       {"Troposhepre model:", "Use Meteo Model", "Default meteo param at height:", "Dry temperature: (\xC2\xB0" "C)",
        "Pressure: (mBar)", "Humidity: (%)", ""}},
      {tropo, "General\\Troposphere\\Estimate Zenith Troposphere Delay (for static only)", 1202, 256,
       {"Use", "if minimum observation length (km)", "and minimum observation duration (h)",
        "Duration of constant zenith path delay (h)"}},
  };
  for (const Group& g : expected) {
    SCOPED_TRACE(g.page + " / " + g.group);
    std::vector<YString> captions;
    for (const TPropertySheetEntry& e : sheet) {
      if (e.section.GetPath() != g.page || e.section.GetCaption() != g.group) continue;
      captions.push_back(e.caption);
      EXPECT_EQ(e.section.GetId(), g.number);
      EXPECT_EQ(e.section.GetFlags(), g.flags);
    }
    EXPECT_EQ(captions, g.captions);
  }
}

TEST_F(OptionsTest, DialogPropertiesAreOrderedByTheirIdAndCarryTheirFlags) {
  const std::vector<TPropertySheetEntry> sheet = GetPropertySheet(Factory());
  int32_t last = 0;
  for (const TPropertySheetEntry& e : sheet) {
    SCOPED_TRACE(e.id);
    EXPECT_EQ(e.order, 1100 + e.id);
    EXPECT_GT(e.order, last) << "listed by order number";
    last = e.order;
    const uint32_t flags = e.id == kOptUseAutoImport ? 0u : e.id == kOptTropoWarning ? 0x20080u : 0x20000u;
    EXPECT_EQ(e.flags, flags);
    EXPECT_TRUE(e.property_class) << "every option has a class of its own";
  }
  // Stop-and-go and kinematic modes share a kind of class, not an object.
  EXPECT_NE(EntryOf(sheet, kOptStopGoEngine)->property_class.Get(),
            EntryOf(sheet, kOptKinematicEngine)->property_class.Get());
  EXPECT_NE(EntryOf(sheet, kOptEnableKinematic)->property_class.Get(),
            EntryOf(sheet, kOptEnableGo)->property_class.Get());
}

TEST_F(OptionsTest, EngineListsOfferTheModesOfTheirKindOfObservation) {
  auto items = [](int32_t id) {
    std::vector<YString> texts;
    auto* list = dynamic_cast<TEnumPropertyClass*>(ClassOf(id).Get());
    if (list != nullptr)
      for (uint32_t i = 0; i < list->GetItemCount(); ++i) texts.push_back(list->GetItem(i));
    return texts;
  };
  const std::vector<YString> static_modes = items(kOptStaticEngine);
  ASSERT_EQ(static_modes.size(), 14u);
  EXPECT_EQ(static_modes.front(), "Auto");
  EXPECT_EQ(static_modes.back(), "RTK L1 Only");
  EXPECT_EQ(static_modes[3], "PP L2 Only") << "the position is the engine's process mode";
  for (int32_t id : {kOptStopGoEngine, kOptKinematicEngine}) {
    const std::vector<YString> modes = items(id);
    EXPECT_EQ(modes, (std::vector<YString>{"Auto", "PP L1&L2", "PP L1 Only", "PP Code Diff", "PP L1-L2",
                                           "PP L1&L2c", "PP VLBL", "PP Wide Lane", "RTK Fixed", "RTK Code Only",
                                           "RTK L1 Only"}));
  }
  EXPECT_EQ(items(kOptSatSystem), (std::vector<YString>{"Omnisat", "GPS Only"}));
  EXPECT_EQ(items(kOptMinTimeType), (std::vector<YString>{"Auto", "Fixed Time"}));
  EXPECT_EQ(items(kOptTropoModel), (std::vector<YString>{"Goad && Goodman", "Niell", "UNBabc"}));
  EXPECT_EQ(items(kOptDoCountDOPs), (std::vector<YString>{"No", "Yes"}));
  EXPECT_TRUE(items(kOptElevationMask).empty());
}

TEST_F(OptionsTest, TheDialogShowsThreePagesWithTheirGroups) {
  ComPtr<IPropertyObject> options = NewOptions();
  std::unique_ptr<CPropertiesDialog> dialog = OpenDialog(SetOf({options.Get()}).Get());
  ASSERT_TRUE(dialog);
  std::vector<std::pair<YString, size_t>> pages;
  for (const CPropertiesDialog::Page& p : dialog->GetPages()) pages.emplace_back(p.path, p.groups.size());
  EXPECT_EQ(pages, (std::vector<std::pair<YString, size_t>>{{"Process/Omnisat PostProcess\\General", 3},
                                                             {"Process/Omnisat PostProcess\\Engine", 3},
                                                             {"Process/Omnisat PostProcess\\Troposphere", 2}}));
  for (int32_t id : {kOptElevationMask, kOptSatSystem, kOptMinTime, kOptMaxBLLen, kOptUseAutoImport,
                     kOptTropoWarning, kOptEZPDDuration})
    EXPECT_NE(dialog->GetPropertyElement(id), nullptr) << id;
}

// The meteo and zenith-delay values show a wide caption and a narrow
// number; the troposphere note fills its row and cannot be edited.
TEST_F(OptionsTest, TroposphereFieldsAreLaidOutByTheAdvancedHook) {
  ComPtr<IPropertyObject> options = NewOptions();
  std::unique_ptr<CPropertiesDialog> dialog = OpenDialog(SetOf({options.Get()}).Get());
  ASSERT_TRUE(dialog);
  auto field = [&](int32_t id) {
    auto* editor = dynamic_cast<TBasePropertyDialogElem*>(dialog->GetPropertyElement(id));
    return editor != nullptr ? dynamic_cast<CValueFieldDialogElem*>(editor->GetElement()) : nullptr;
  };
  for (int32_t id : {kOptTropoHeight, kOptTropoDryTemp, kOptTropoPressure, kOptTropoHumidity, kOptEZPDMinLength,
                     kOptEZPDDuration, kOptEZPDDurationOfConstant}) {
    SCOPED_TRACE(id);
    CValueFieldDialogElem* f = field(id);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->IsClassOf("CDoubleDialogElem"));
    EXPECT_EQ(f->GetItemShare(CValueFieldDialogElem::kCaptionItem), 0.7);
    EXPECT_EQ(f->GetItemShare(CValueFieldDialogElem::kValueItem), 0.3);
  }
  CValueFieldDialogElem* note = field(kOptTropoWarning);
  ASSERT_NE(note, nullptr);
  EXPECT_TRUE(note->IsClassOf("CStringDialogElem"));
  EXPECT_EQ(note->GetItemShare(CValueFieldDialogElem::kCaptionItem), 0.0);
  EXPECT_EQ(note->GetItemShare(CValueFieldDialogElem::kValueItem), 1.0);
  EXPECT_EQ(note->ElemValue().AsText(), "Troposphere parameters are applied in all non-RTK modes");
  EXPECT_FALSE(note->IsReachable()) << "read-only";
  // A field no advanced creator made is left as the library made it.
  auto* elevation = dynamic_cast<TBasePropertyDialogElem*>(dialog->GetPropertyElement(kOptElevationMask));
  ASSERT_NE(elevation, nullptr);
  EXPECT_TRUE(elevation->GetElement()->IsClassOf("CIntDialogElem"));
}
