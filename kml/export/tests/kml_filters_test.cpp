// The two KML filters as the host meets them: their formats, texts,
// categories and options page, and an export run through each filter.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "kml/export/kml_export_filters.h"
#include "kml/export/kml_export_session.h"
#include "kml/export/kml_options_page.h"
#include "kml/map/kml_map_export_filter.h"
#include "kml/tests/kml_test_support.h"
#include "platform/dialogs/basic_elements.h"
#include "platform/dialogs/choice_element.h"
#include "platform/dialogs/dialog_com_element.h"
#include "platform/host/objdata/option_names.h"

namespace {

using namespace kmltest;

// Adds Make to the job fixture: it wraps a filter class in CComObject and holds it by ComPtr, so
// the tests call a filter through the same methods as the host does.
struct FilterTest : JobTest {
  template <class Filter>
  ComPtr<CComObject<Filter>> Make() {
    return ComPtr<CComObject<Filter>>(new CComObject<Filter>());
  }
};

// Both filters offer one and the same file format class, so what tells them apart is the name, the
// list of object classes and the command id. The test pins these down for each filter.
TEST_F(FilterTest, BothFiltersRegisterTheKmlFormatWithTheirTexts) {
  auto cad = Make<TKmlExportFilter>();
  auto map = Make<TKmlMapExportFilter>();
  TFileFormat format;
  ASSERT_EQ(cad->EnumFormats(0, &format), S_OK);
  EXPECT_EQ(format.name, "Google KML");
  EXPECT_EQ(format.mask, "*.kml");
  EXPECT_EQ(format.format, CLSID_KmlFile);
  EXPECT_EQ(format.applicability, 2u);
  // Vectors compare element by element, so the order of the classes is part of what is checked,
  // not just their presence.
  EXPECT_EQ(format.classes, (std::vector<GUID>{CLSID_HostPoint, CLSID_HostLine, CLSID_HostSurface, CLSID_HostLayer,
                                               CLSID_HostRoad}));
  // Index 0 is the one format there is; S_FALSE at index 1 is how the enumeration says it has
  // ended.
  EXPECT_EQ(cad->EnumFormats(1, &format), S_FALSE);
  ASSERT_EQ(map->EnumFormats(0, &format), S_OK);
  EXPECT_EQ(format.name, "Google KML with MAP data");
  EXPECT_EQ(format.format, CLSID_KmlFile);
  EXPECT_EQ(format.classes, (std::vector<GUID>{CLSID_HostPoint, CLSID_HostLayer, CLSID_HostGpsObservation,
                                               CLSID_HostLevelObservation, CLSID_HostTapeObservation}));
  uint32_t id = 0;
  ASSERT_EQ(cad->get_CommandId(0, &id), S_OK);
  EXPECT_EQ(id, 5832u);
  ASSERT_EQ(map->get_CommandId(0, &id), S_OK);
  EXPECT_EQ(id, 5833u);
  // The same texts for both, two blanks in "MAP  data" included.
  for (IPropertyObjectCommand* filter : {static_cast<IPropertyObjectCommand*>(cad.Get()),
                                          static_cast<IPropertyObjectCommand*>(map.Get())}) {
    YString name;
    ASSERT_EQ(filter->get_Name(0, nullptr, &name), S_OK);
    EXPECT_EQ(name, "Export CAD data to KML");
  }
  for (const GUID* category : {&CATID_KorvelClass, &CATID_KorvelCommand, &CATID_KorvelExportFilter})
    EXPECT_EQ(cad->IsOfCategory(*category), S_OK);
  // Starts at a value other than the expected 0, so that the last check proves the call has
  // written the mask.
  uint32_t mask = 7;
  // A missing format class and a missing result pointer are each refused with E_POINTER, tried one
  // at a time so that neither hides the other.
  EXPECT_EQ(cad->GetOptionsMask(0, nullptr, nullptr, nullptr, &mask), E_POINTER);
  EXPECT_EQ(cad->GetOptionsMask(0, &CLSID_KmlFile, nullptr, nullptr, nullptr), E_POINTER);
  EXPECT_EQ(cad->GetOptionsMask(0, &CLSID_KmlFile, nullptr, nullptr, &mask), S_OK);
  EXPECT_EQ(mask, 0u);
}

TEST_F(FilterTest, TheCadFilterRunsAnExportOnTheWorkerThread) {
  // One point on one layer, both tied to the job through reference 50, the point to its layer
  // through reference 64. The file object starts empty and gets its path further down.
  Load(R"(<objects>
    <obj class="Job" h="1"><p id="1">run.kvp</p></obj>
    <obj class="Layer" h="2"><p id="1">L</p><p id="3">1</p><ref id="50" h="1"/></obj>
    <obj class="Point" h="3"><p id="1">P</p><ref id="64" h="2"/><ref id="50" h="1"/></obj>
    <obj class="FileObject" h="4"/>
  </objects>)");
  // Latitude comes first here, then longitude and height; the exported feature is expected the
  // other way round, as 139 35 10.
  Place(3, 35, 139, 10);
  const std::string path = folder.File("run.kml");
  ASSERT_EQ(Obj(4)->set_Value(4, Text(path.c_str()), 0, 0, nullptr), S_OK);
  auto cad = Make<TKmlExportFilter>();
  ComPtr<IEngineSession> session;
  ASSERT_EQ(cad->CreateExportSession(Obj(4), nullptr, nullptr, Obj(1), 0, nullptr, &session), S_OK);
  ASSERT_EQ(session->StartSession(Obj(1), nullptr), S_OK);
  // The export runs on another thread, so the test polls: up to 1000 rounds of 10 ms, about ten
  // seconds. A session that hangs ends the loop too and then fails the assertion after it.
  for (int wait = 0; wait < 1000 && session->IsFinished() != S_OK; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(session->IsFinished(), S_OK);
  uint8_t percent = 0;
  EXPECT_EQ(session->GetProgressState(&percent), S_OK);
  // The writer's last 90 passes through the last layer's range, 68 to 80.
  EXPECT_EQ(percent, 78);
  // The session is ended before the file is read back, first against the schema and then as
  // features.
  EXPECT_EQ(session->EndSession(1), S_OK);
  EXPECT_TRUE(SchemaAccepts(path));
  EXPECT_TRUE(Has(GdalFeatures(path), "KML|Points|P|POINT Z (139 35 10)|"));
}

// The map filter makes the map writer's session itself: no registration
// that a link could leave out stands between them.
TEST_F(FilterTest, TheMapFilterRunsTheMapWritersExport) {
  // Unlike the CAD run there is no layer here: the point refers to the job alone.
  Load(R"(<objects>
    <obj class="Job" h="1"><p id="1">run.kvp</p></obj>
    <obj class="Point" h="3"><p id="1">P</p><ref id="50" h="1"/></obj>
    <obj class="FileObject" h="4"/>
  </objects>)");
  Place(3, 35, 139, 10);
  const std::string path = folder.File("map.kml");
  ASSERT_EQ(Obj(4)->set_Value(4, Text(path.c_str()), 0, 0, nullptr), S_OK);
  auto map = Make<TKmlMapExportFilter>();
  ComPtr<IEngineSession> session;
  ASSERT_EQ(map->CreateExportSession(Obj(4), nullptr, nullptr, Obj(1), 0, nullptr, &session), S_OK);
  // A success code alone would not show that a session was handed out, and the next line goes
  // through the pointer.
  ASSERT_TRUE(session);
  ASSERT_EQ(session->StartSession(Obj(1), nullptr), S_OK);
  // The same bounded wait as in the CAD run, about ten seconds at most before the assertion fails.
  for (int wait = 0; wait < 1000 && session->IsFinished() != S_OK; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(session->IsFinished(), S_OK);
  EXPECT_EQ(session->EndSession(1), S_OK);
  EXPECT_TRUE(SchemaAccepts(path));
  // The view's title in the file shows that the map writer produced it; a valid KML file alone
  // would not tell the two writers apart.
  EXPECT_NE(ReadFile(path).find("Korvel Tools Map View"), std::string::npos);
}

TEST_F(FilterTest, TheOptionsPageIsOnlyForTheAllSelector) {
  auto cad = Make<TKmlExportFilter>();
  ComPtr<IPropStorage> storage = NewStorage(), defaults = NewStorage();
  ComPtr<IUnknown> page;
  // Selector 0 gets no options element: S_FALSE and a null page, which is a success code to
  // FAILED, so callers must look at the pointer as well.
  EXPECT_EQ(cad->CreatePropertyPages(storage.Get(), defaults.Get(), 0, nullptr, nullptr, "", 0, nullptr, &page), S_FALSE);
  EXPECT_FALSE(page);
  // The -1 is the selector 0xFFFFFFFF read as a signed number.
  ASSERT_EQ(cad->CreatePropertyPages(storage.Get(), defaults.Get(), 0, nullptr, nullptr, "", -1, nullptr, &page), S_OK);
  ComPtr<IDialogElement> element;
  ASSERT_EQ(page->QueryInterface(IID_OF(IDialogElement), element.AsVoidOut()), S_OK);
  // The combo box sits inside the options element, which sits inside the outer container, so this
  // also shows that the search goes down through nested containers.
  ASSERT_NE(element->GetElement()->FindElementById(TKmlOptionsDialogElem::kAltitudeComboId), nullptr);

  // Reading direction, page standing alone: the outer container carries the
  // title. Beside the host's own page: a label with the title in a row with
  // the options.
  ComPtr<IUnknown> titled, labelled;
  // Flags 2 ask for the "from" title with bit 1 clear, so the outer container has style 0x100 and
  // holds the options directly.
  ASSERT_EQ(cad->CreatePropertyPages(storage.Get(), defaults.Get(), 2, nullptr, nullptr, "", -1, nullptr, &titled), S_OK);
  auto* outer = dynamic_cast<CContainerDialogElem*>(titled.As<IDialogElement>()->GetElement());
  ASSERT_NE(outer, nullptr);
  EXPECT_EQ(outer->GetName(), KVGetOptionNameFrom(true));
  EXPECT_EQ(outer->GetOptions(), 0x100u);
  EXPECT_NE(dynamic_cast<TKmlOptionsDialogElem*>(outer->GetItem(0, 0)), nullptr);
  // Flags 5 are 1 and 4 together: the "to" title, with the outer container left untitled at style
  // 0. An inner container of style 0x200 then holds the label as item 0 and the options as item 1.
  ASSERT_EQ(cad->CreatePropertyPages(storage.Get(), defaults.Get(), 5, nullptr, nullptr, "", -1, nullptr, &labelled), S_OK);
  outer = dynamic_cast<CContainerDialogElem*>(labelled.As<IDialogElement>()->GetElement());
  ASSERT_NE(outer, nullptr);
  EXPECT_EQ(outer->GetOptions(), 0u);
  auto* inner = dynamic_cast<CContainerDialogElem*>(outer->GetItem(0, 0));
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->GetOptions(), 0x200u);
  EXPECT_EQ(inner->GetItem(0, 0)->GetName(), KVGetOptionNameTo(false));
  EXPECT_NE(dynamic_cast<TKmlOptionsDialogElem*>(inner->GetItem(0, 1)), nullptr);
}

TEST_F(FilterTest, TheCheckBoxFollowsTheComboBoxAndSavingWritesBothStorages) {
  ComPtr<IPropStorage> storage = NewStorage(), defaults = NewStorage();
  // Both stored values are the opposite of the fallbacks 1 and true, so the checks below fail if
  // the constructor does not read the storage.
  storage->WriteValue(kml::keys::kAltMode, TStoredBinValue::Of(kBinSigned, int32_t{0}));
  storage->WriteValue(kml::keys::kExtendToGround, TStoredBinValue::Of(kBinUnsigned, false));
  TKmlOptionsDialogElem options(storage.Get(), defaults.Get(), nullptr);
  EXPECT_EQ(options.AltitudeCombo()->GetSelection(), 0);
  EXPECT_FALSE(options.ExtendCheck()->IsElemEnabled()) << "clamped to ground";
  EXPECT_FALSE(options.ExtendCheck()->IsChecked());
  options.AltitudeCombo()->SetBinValue(TStoredBinValue::Of(kBinSigned, int32_t{1}));
  // The test sends the notification itself, with the id and code that OnCommand looks for; true
  // means the element has handled it.
  EXPECT_TRUE(options.OnCommand(TKmlOptionsDialogElem::kAltitudeComboId, TKmlOptionsDialogElem::kSelectionChanged));
  EXPECT_TRUE(options.ExtendCheck()->IsElemEnabled());
  // Ticked while the box is enabled, then left alone: going back to clamped mode disables the box,
  // and the tick must still be there when saving.
  options.ExtendCheck()->SetCheck(true);
  options.AltitudeCombo()->SetBinValue(TStoredBinValue::Of(kBinSigned, int32_t{0}));
  options.OnCommand(TKmlOptionsDialogElem::kAltitudeComboId, TKmlOptionsDialogElem::kSelectionChanged);
  EXPECT_FALSE(options.ExtendCheck()->IsElemEnabled());
  options.AltitudeCombo()->SetBinValue(TStoredBinValue::Of(kBinSigned, int32_t{1}));
  ASSERT_TRUE(options.SaveData());
  for (IPropStorage* s : {storage.Get(), defaults.Get()}) {
    // The fallbacks -1 and false differ from the expected values, so a key that was never written
    // to one of the storages fails here.
    EXPECT_EQ(kml::ReadStoredInt(s, kml::keys::kAltMode, -1), 1);
    EXPECT_TRUE(kml::ReadStoredBool(s, kml::keys::kExtendToGround, false));
  }
  // A stored mode the combo box does not list selects nothing; the defaults
  // of an empty storage are "Absolute" and extruded.
  ComPtr<IPropStorage> odd = NewStorage(), empty = NewStorage();
  // For 7 the constructor leaves the combo box without a selection, and -1 is not the absolute
  // mode, so the check box is disabled.
  odd->WriteValue(kml::keys::kAltMode, TStoredBinValue::Of(kBinSigned, int32_t{7}));
  TKmlOptionsDialogElem unlisted(odd.Get(), nullptr, nullptr);
  EXPECT_EQ(unlisted.AltitudeCombo()->GetSelection(), -1);
  EXPECT_FALSE(unlisted.ExtendCheck()->IsElemEnabled());
  // With nothing stored the fallbacks apply: mode 1 enables the check box and the tick starts as
  // true. The missing second storage is no obstacle, as SaveData skips a null one.
  TKmlOptionsDialogElem fresh(empty.Get(), nullptr, nullptr);
  EXPECT_EQ(fresh.AltitudeCombo()->GetSelection(), 1);
  EXPECT_TRUE(fresh.ExtendCheck()->IsElemEnabled());
  EXPECT_TRUE(fresh.ExtendCheck()->IsChecked());
}

}  // namespace
