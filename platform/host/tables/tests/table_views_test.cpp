// The host's table views as the XML dump and other readers reach them: the
// commands open and close them, KVCoFindView finds them, their data object
// gives the table as CF_TEXT; the host lists its commands in the command
// category, names their class ids, and serves the project's options.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/registry.h"
#include "platform/framework/commands/korvel_categories.h"
#include "platform/framework/wrappers.h"
#include "platform/host/host_calls.h"
#include "platform/host/host_environment.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/host_fixture.h"
#include "platform/host/tables/table_views.h"
#include "platform/host/views/host_view.h"
#include "platform/ui/clock.h"

namespace {

using kv::tables::TableKind;
using kv::tables::TableText;

// Each object except the job points back to h="1" through reference 50, and the table tests below
// list them as the job's rows. Gaps are deliberate: the layer "Trees" has no property 9 and the
// point "P2" no property 16, so their columns must come out empty.
constexpr char kJob[] = R"(<objects>
  <obj class="Job" h="1"/>
  <obj class="Layer" h="2"><p id="1">Fence</p><p id="9">255</p><ref id="50" h="1"/></obj>
  <obj class="Layer" h="3"><p id="1">Trees &amp; "bushes"</p><ref id="50" h="1"/></obj>
  <obj class="Code" h="4"><p id="1">FN</p><p id="4">Fence post</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="5"><p id="1">P&lt;1&gt;</p><p id="16">two&#9;words</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="6"><p id="1">P2</p><ref id="50" h="1"/></obj>
</objects>)";

// Each test gets its own registry file, root environment and loaded job, so a view left open or a
// setting written by one test does not reach the next.
struct HostTables : ::testing::Test {
  HostTables() {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/kvhosttables-XXXXXX";
    dir = mkdtemp(tmpl);
    // The registry file is set before the root environment is created, so settings go to the
    // temporary folder from the start.
    kv::SetRegistryFile(dir + "/registry.reg");
    kvui::SetClock(std::make_shared<kvui::VirtualClock>(0, true));
    KVCoCreateLog("Host", &log);
    KVCoCreateHostEnvironment(log.Get(), nullptr, &root);
    EXPECT_EQ(fixture.Load(kJob, root.Get()), S_OK) << fixture.Error();
    job = fixture.Object(1);
  }
  // The order matters: views close while the job they show still exists, the objects go before the
  // root they were loaded into, and the folder is removed last, once the registry no longer points
  // into it.
  ~HostTables() override {
    kv::views::CloseAllViews();
    fixture.DestroyAll();
    root.Reset();
    kvui::SetClock(nullptr);
    kv::SetRegistryFile("");
    std::filesystem::remove_all(dir);
  }
  // Runs the command with the job as the whole selection. Opening and closing both answer S_OK, so
  // a test has to call Find() to learn which one happened.
  HRESULT Run(REFCLSID clsid) {
    TComPropertyObjectSet set = TComPropertyObjectSet::NewObj(1, false);
    set.insert(job, true);
    return KVCoExecCommand(root.Get(), clsid, set.get(), 0, 0, nullptr, nullptr, nullptr, false);
  }
  // The call's result is dropped on purpose: a null pointer is the answer for "no such view open".
  ComPtr<IPropertyObjectView> Find(REFCLSID clsid) {
    ComPtr<IPropertyObjectView> view;
    KVCoFindView(root.Get(), job, clsid, &view);
    return view;
  }
  static std::string Text(IPropertyObjectView* view) {
    ComPtr<IDataObject> data;
    EXPECT_EQ(view->SaveToDataObject(&data), S_OK);
    // EXPECT_EQ does not stop the function, so a failed call still gets here and must not lead to
    // a null dereference.
    if (!data) return {};
    FORMATETC format;
    format.cfFormat = CF_TEXT;
    format.tymed = TYMED_HGLOBAL;
    STGMEDIUM medium;
    EXPECT_EQ(data->GetData(&format, &medium), S_OK);
    EXPECT_EQ(medium.tymed, static_cast<DWORD>(TYMED_HGLOBAL));
    // The checks below count on GlobalSize giving the exact byte count with the zero included:
    // "ab" would be 3 bytes, the zero at index 2 and a text of size - 1 = 2.
    const size_t size = GlobalSize(medium.hGlobal);
    const char* bytes = static_cast<const char*>(GlobalLock(medium.hGlobal));
    std::string text;
    if (bytes != nullptr && size > 0) {
      EXPECT_EQ(bytes[size - 1], '\0') << "CF_TEXT ends with its zero";
      text.assign(bytes, size - 1);
    }
    // The text is copied by now, which it must be: bytes points into the memory that
    // ReleaseStgMedium gives back.
    GlobalUnlock(medium.hGlobal);
    ReleaseStgMedium(&medium);
    return text;
  }

  std::string dir;
  ComPtr<ILogStream> log;
  ComPtr<IUnknown> root;
  THostFixture fixture;
  // A plain pointer without a reference of its own, so it must not be used after
  // fixture.DestroyAll().
  IPropertyObject* job = nullptr;
};

TEST_F(HostTables, EachTableStartsWithItsColumnOrderThenTitlesThenOneRowPerObject) {
  // The ids and the titles run in parallel: 1 Name, 3 Shown, 9 Colour, 16 Comment. An unset
  // property still gets its tabs, so "Fence" has an empty second and fourth column around 255, and
  // "Trees" is followed by three tabs.
  EXPECT_EQ(TableText(job, TableKind::kLayers),
            "<DumpOrder>1\t3\t9\t16</DumpOrder>\r\n"
            "Name\tShown\tColour\tComment\r\n"
            "Fence\t\t255\t\r\n"
            "Trees & \"bushes\"\t\t\t\r\n");
  // Column 64, titled Layer, stays empty because the code has no reference to a layer.
  EXPECT_EQ(TableText(job, TableKind::kCodes),
            "<DumpOrder>1\t4\t64\t9\t16</DumpOrder>\r\n"
            "Name\tDescription\tLayer\tColour\tComment\r\n"
            "FN\tFence post\t\t\t\r\n");
  const std::string points = TableText(job, TableKind::kPoints);
  // Adding 2 to the position of the first CR LF keeps the line end in the compared piece.
  EXPECT_EQ(points.substr(0, points.find("\r\n") + 2), "<DumpOrder>1\t49\t64\t3\t4\t5\t16</DumpOrder>\r\n");
  // The leading CR LF and the trailing tab pin the value to the first column of a row, and show
  // that the XML escapes are plain characters in the table.
  EXPECT_NE(points.find("\r\nP<1>\t"), std::string::npos) << points;
  // The stored comment is "two", a tab, "words"; the table has a blank in its place. The CR LF
  // after it shows that it is the last column.
  EXPECT_NE(points.find("\ttwo words\r\n"), std::string::npos) << "a tab in a value never splits a column";
  EXPECT_LT(points.find("P<1>"), points.find("P2")) << "member order";
  // Only positions are compared: the titles start at the same offset with and without a job, so
  // the column order section is as long in both.
  EXPECT_EQ(TableText(nullptr, TableKind::kPoints).find("Name\t"), points.find("Name\t")) << "no job: titles only";
}

// The three classes are taken in turn, and each has to start closed and end closed, so a view left
// open under one class id would not be mistaken for another's.
TEST_F(HostTables, TheCommandOpensTheViewWhoseDataObjectGivesTheTableAsTextAndRunAgainClosesIt) {
  for (const CLSID* clsid : {&CLSID_HostPointsTableView, &CLSID_HostCodesTableView, &CLSID_HostLayersTableView}) {
    EXPECT_FALSE(Find(*clsid));
    ASSERT_EQ(Run(*clsid), S_OK);
    ComPtr<IPropertyObjectView> view = Find(*clsid);
    ASSERT_TRUE(view);
    HWND window = nullptr;
    EXPECT_EQ(view->get_Window(&window), S_OK);
    EXPECT_NE(window, nullptr);
    const TableKind kind = *clsid == CLSID_HostPointsTableView ? TableKind::kPoints
                           : *clsid == CLSID_HostCodesTableView ? TableKind::kCodes
                                                                : TableKind::kLayers;
    EXPECT_EQ(Text(view.Get()), TableText(job, kind));

    ComPtr<IDataObject> data;
    ASSERT_EQ(view->SaveToDataObject(&data), S_OK);
    // The bitmap request is wrong in format and in medium, yet the answer is DV_E_FORMATETC, so
    // the format is judged first. DV_E_TYMED is left for the right format in the wrong medium.
    FORMATETC bitmap;
    bitmap.cfFormat = CF_BITMAP;
    bitmap.tymed = TYMED_GDI;
    EXPECT_EQ(data->QueryGetData(&bitmap), DV_E_FORMATETC);
    FORMATETC stream;
    stream.cfFormat = CF_TEXT;
    stream.tymed = TYMED_ISTREAM;
    EXPECT_EQ(data->QueryGetData(&stream), DV_E_TYMED);

    ASSERT_EQ(Run(*clsid), S_OK);
    EXPECT_FALSE(Find(*clsid));
    // The test's own reference keeps the view object alive after the command closed it, so the
    // object itself has to refuse.
    EXPECT_EQ(view->SaveToDataObject(&data), E_UNEXPECTED) << "a closed view offers nothing";
  }
}

TEST_F(HostTables, TheHostListsItsTableCommandsAsCommandsAndNamesTheirClassIds) {
  IUnknownIterator* it = nullptr;
  ASSERT_EQ(KVCoEnumObjectsOfCAT(root.Get(), CATID_KorvelCommand, true, &it), S_OK);
  ASSERT_NE(it, nullptr);
  // The caller owns the iterator. Holding it here deletes it even when an ASSERT leaves the test
  // early.
  std::unique_ptr<IUnknownIterator> owned(it);
  std::vector<std::pair<CLSID, uint32_t>> found;
  for (; owned->valid(); ++(*owned)) {
    IUnknown* object = owned->current();
    CLSID clsid{};
    ASSERT_EQ(KVCoGetObjectCLSID(root.Get(), object, &clsid), S_OK);
    auto command = ComPtr<IUnknown>(object).As<IPropertyObjectCommand>();
    ASSERT_TRUE(command);
    uint32_t priority = 0;
    command->get_Priority(0, &priority);
    found.emplace_back(clsid, priority);
  }
  // A class missing from the list gives priority 0, which fails all three checks below, so they
  // prove presence as well as priority.
  const auto priority_of = [&](const CLSID& clsid) {
    for (const auto& [c, p] : found)
      if (c == clsid) return p;
    return 0u;
  };
  EXPECT_EQ(priority_of(CLSID_HostPointsTableView), 200500u) << "inside the tabular views' window";
  EXPECT_GT(priority_of(CLSID_HostCodesTableView), 201000u);
  EXPECT_GT(priority_of(CLSID_HostLayersTableView), 201000u);

  CLSID clsid{};
  // S_FALSE passes a SUCCEEDED test, so a caller has to compare with S_OK before it uses the class
  // id.
  EXPECT_EQ(KVCoGetObjectCLSID(root.Get(), job, &clsid), S_FALSE) << "a job is no object the root keeps";
  EXPECT_EQ(KVCoGetObjectCLSID(root.Get(), nullptr, &clsid), E_POINTER);
}

TEST_F(HostTables, TheOptionsServiceHandsOutTheProjectsOptionsObjectsOnce) {
  auto provider = root.As<IServiceProvider>();
  ASSERT_TRUE(provider);
  ComPtr<IPropertyObjectSet> first, second;
  ASSERT_EQ(provider->QueryService(CATID_KorvelOptions, IID_OF(IPropertyObjectSet), first.AsVoidOut()), S_OK);
  ASSERT_EQ(provider->QueryService(CATID_KorvelOptions, IID_OF(IPropertyObjectSet), second.AsVoidOut()), S_OK);
  // The order is checked along with the count: the unit options come first and the job options
  // last.
  ASSERT_EQ(first->count(), 10u);
  ASSERT_EQ(second->count(), 10u);
  std::vector<std::string> names;
  for (uint32_t i = 0; i < first->count(); ++i) {
    ComPtr<IPropertyObject> a, b;
    ASSERT_EQ(first->get_at(i, &a), S_OK);
    ASSERT_EQ(second->get_at(i, &b), S_OK);
    EXPECT_EQ(a.Get(), b.Get()) << "the same objects each time";
    names.push_back(TComPropertyObjectFactory(a->GetMapFactory()).get_default_name());
  }
  EXPECT_EQ(names.front(), "HostUnitOptions");
  EXPECT_EQ(names.back(), "HostJobOptions");
  // Asking by class gives the very object that stands first in the set, so a change made through
  // one route shows in the other.
  ComPtr<IPropertyObject> units;
  ASSERT_EQ(KVCoGetProjectOptions(root.Get(), CLSID_HostUnitOptions, &units), S_OK);
  ComPtr<IPropertyObject> listed;
  first->get_at(0, &listed);
  EXPECT_EQ(listed.Get(), units.Get());
}

}  // namespace
