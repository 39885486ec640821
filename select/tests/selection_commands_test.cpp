/*
 * Runs the selection commands against a small job and checks what they leave in the project's
 * selection source. The fixture loads the job, opens a project environment on it and fetches the
 * source; tests then set a selection, execute a command through Run and read the outcome back as
 * names. Whole-selection commands are tried with and without an object filter on the source. The
 * table-arranging command is checked for its stored option as well, including against a
 * stand-alone source that refuses updates. The related-objects command is checked for its sub-ids,
 * for when it applies and for the set it selects.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/com/service_provider.h"
#include "platform/framework/object_sets.h"
#include "platform/framework/options_store.h"
#include "platform/host/host_environment.h"
#include "platform/host/objects/tests/host_test_support.h"
#include "select/arrange/arrange_tables_command.h"
#include "select/frame/select_settings.h"
#include "select/related/show_related_command.h"
#include "select/whole/whole_selection_commands.h"

namespace {

// Uses EXPECT because the ASSERT macros of gtest return without a value and cannot stand in a
// function that returns the pointer.
template <class T>
ComPtr<IPropertyObjectCommand> MakeCommand() {
  ComPtr<IPropertyObjectCommand> command;
  EXPECT_EQ(T::CreateInstance(nullptr, IID_OF(IPropertyObjectCommand), command.AsVoidOut()), S_OK);
  return command;
}

// A job of many points (more than the selection source erases one at a
// time), one layer and a set-up on P1, opened in a project environment.
class SelectionCommandsTest : public HostModelTest {
 protected:
  static constexpr int kPoints = 60;

  void SetUp() override {
    // Handles 1 to 3 are the project, the layer and the set-up. The set-up links to handle 100,
    // which the loop below gives to the first point.
    std::string xml = R"(<objects><obj class="Project" h="1"/>
      <obj class="Layer" h="2"><p id="1">0</p><ref id="50" h="1"/></obj>
      <obj class="TsOccupation" h="3"><ref id="2" h="100"/><ref id="50" h="1"/></obj>)";
    // Point i gets handle 100 + i and name P(i + 1), so the 60 points run from handle 100, named
    // P1, to handle 159, named P60. Tests that select 101 therefore expect P2.
    for (int i = 0; i < kPoints; ++i)
      xml += "<obj class=\"Point\" h=\"" + std::to_string(100 + i) + "\"><p id=\"1\">P" + std::to_string(i + 1) +
             "</p><ref id=\"50\" h=\"1\"/></obj>";
    xml += "</objects>";
    ASSERT_EQ(job.Load(xml, env.Get()), S_OK) << job.Error();
    ASSERT_EQ(KVCoCreateHostEnvironment(nullptr, nullptr, &root), S_OK);
    ASSERT_EQ(KVCoCreateProjectEnvironment(root.Get(), job.Object(1), &project), S_OK);
    ComPtr<IServiceProvider> services = project.As<IServiceProvider>();
    ASSERT_TRUE(services);
    ASSERT_EQ(services->QueryService(IID_OF(IPropertyObjectSelectionSource), IID_OF(IPropertyObjectSelectionSource),
                                     source.AsVoidOut()),
              S_OK);
  }
  // gtest calls this even when an ASSERT in SetUp has failed, so source may still be null. The
  // filter is taken off before the environment closes, so that none set by a test stays on the
  // source.
  void TearDown() override {
    if (source) source->SetObjectFilter(nullptr);
    if (TEnvironment* e = TEnvironment::From(project.Get())) e->Close();
  }

  // Builds a free-standing set. Nothing is selected until it is passed to the source, so it can
  // also serve as a command's selection argument that differs from the current selection.
  ComPtr<IPropertyObjectSet> SetOf(std::initializer_list<uint32_t> handles) {
    ComPtr<IPropertyObjectSet> set;
    KVCoCreateFastPropertyObjectSet(1, &set);
    for (uint32_t h : handles) set->insert(job.Object(h), 0, nullptr, -1);
    return set;
  }
  void Select(std::initializer_list<uint32_t> handles) {
    source->SetSelection(project.Get(), SetOf(handles).Get(), kSelectReplace, 0, 0);
  }
  // Each object that is not a point comes back as "setup", the layer included. Tests that need to
  // tell the two apart must do so by the number of entries.
  std::vector<std::string> Selected() {
    ComPtr<IPropertyObjectSet> set;
    source->GetSelection(&set);
    std::vector<std::string> names;
    for (uint32_t i = 0; i < set->count(); ++i) {
      ComPtr<IPropertyObject> o;
      set->get_at(i, &o);
      names.push_back(o->is_GUID(CLSID_HostPoint) == S_OK ? TextAt(o.Get(), 1) : std::string("setup"));
    }
    return names;
  }
  // Supplies a result slot, since the whole-selection commands answer E_POINTER without one.
  // Whatever arrives in the slot is released on return, and callers see only the HRESULT.
  HRESULT Run(IPropertyObjectCommand* command, int32_t sub_id = 0, IPropertyObjectSet* selection = nullptr) {
    ComPtr<IUnknown> result;
    return command->CmdExecute(selection, sub_id, 0, project.Get(), nullptr, nullptr, &result);
  }

  THostFixture job;
  ComPtr<IUnknown> root, project;
  ComPtr<IPropertyObjectSelectionSource> source;
};

TEST_F(SelectionCommandsTest, SelectAllThenNoneThenInvertTwiceRestores) {
  auto all = MakeCommand<TSelectAllCommand>();
  auto none = MakeCommand<TSelectNoneCommand>();
  auto invert = MakeCommand<TInvertSelectionCommand>();
  ASSERT_EQ(Run(all.Get()), S_OK);
  EXPECT_EQ(Selected().size(), static_cast<size_t>(kPoints + 2)) << "every point, the layer and the set-up";
  ASSERT_EQ(Run(none.Get()), S_OK);
  EXPECT_TRUE(Selected().empty());

  // Two points and the set-up: of 62 selectable objects the first inversion must leave 59, and the
  // second must bring back these three.
  Select({105, 101, 3});
  const auto before = Selected();
  ASSERT_EQ(Run(invert.Get()), S_OK);
  EXPECT_EQ(Selected().size(), static_cast<size_t>(kPoints + 2 - 3));
  ASSERT_EQ(Run(invert.Get()), S_OK);
  auto after = Selected();
  // Compared as sets because inverting twice has to restore the members, not their order.
  EXPECT_EQ(std::set<std::string>(after.begin(), after.end()), std::set<std::string>(before.begin(), before.end()));
}

TEST_F(SelectionCommandsTest, UnderAViewFilterOnlyItsCandidatesChange) {
  ComPtr<IObjectFilter> points_only;
  struct PointsOnly : TComObjectRoot, IObjectFilter {
    virtual ~PointsOnly() = default;
    HRESULT InternalQueryInterface(REFIID iid, void** ppv) { return kv::QueryInterfaceList<IObjectFilter>(this, iid, ppv); }
    // Zero lets an object through and a nonzero answer keeps it out, so only points are candidates
    // for the commands below.
    HRESULT Test(IPropertyObject* o) override { return o->is_GUID(CLSID_HostPoint) == S_OK ? 0 : 1; }
  };
  TComObject<PointsOnly>* filter = nullptr;
  ASSERT_EQ(TComObject<PointsOnly>::Create(&filter), S_OK);
  points_only = ComPtr<IObjectFilter>::Adopt(filter);
  source->SetObjectFilter(points_only.Get());

  Select({3, 100});
  ASSERT_EQ(Run(MakeCommand<TSelectNoneCommand>().Get()), S_OK);
  // P1 is a candidate and is deselected. The set-up is outside the filter, so the command must
  // leave it selected.
  EXPECT_EQ(Selected(), (std::vector<std::string>{"setup"}));
  ASSERT_EQ(Run(MakeCommand<TSelectAllCommand>().Get()), S_OK);
  // 61 objects: the 60 points now added and the set-up that was still selected from before. The
  // command starts from the existing selection and does not replace it.
  EXPECT_EQ(Selected().size(), static_cast<size_t>(kPoints + 1)) << "the layer stays out";
}

TEST_F(SelectionCommandsTest, ANullResultSlotChangesNothing) {
  Select({100});
  // Any one of the three acting alone would alter the selection of P1: to everything, to nothing,
  // or to everything but P1. Finding P1 unchanged shows that the slot is checked before the
  // selection is touched.
  for (auto command : {MakeCommand<TSelectAllCommand>(), MakeCommand<TSelectNoneCommand>(),
                       MakeCommand<TInvertSelectionCommand>()})
    EXPECT_EQ(command->CmdExecute(nullptr, 0, 0, project.Get(), nullptr, nullptr, nullptr), E_POINTER);
  EXPECT_EQ(Selected(), (std::vector<std::string>{"P1"}));
}

TEST_F(SelectionCommandsTest, ArrangeTablesTogglesItsOptionAndShowsItAsTheCheckMark) {
  auto arrange = MakeCommand<CArrangeTablesBySelCmd>();
  // Separates the two outputs of CmdCanExecute: bit 0x2 of the flags is the check mark, while the
  // returned HRESULT says whether the command can run. The flags start at 0 on each call, so no
  // mark carries over from an earlier one.
  auto state = [&](IPropertyObjectSet* selection, HRESULT* answer) {
    uint32_t flags = 0;
    *answer = arrange->CmdCanExecute(selection, 0, &flags, project.Get());
    return (flags & 0x2) != 0;
  };
  HRESULT answer = S_OK;
  Select({100});
  ComPtr<IPropertyObjectSet> selection = SetOf({100});
  EXPECT_FALSE(state(selection.Get(), &answer)) << "nothing stored: unchecked";
  ASSERT_EQ(Run(arrange.Get(), 0, selection.Get()), S_OK);
  EXPECT_TRUE(state(selection.Get(), &answer));
  EXPECT_TRUE(ReadBoolSetting(project.Get(), kArrangeTablesKey, false, CLSID_Options));
  EXPECT_EQ(Selected(), (std::vector<std::string>{"P1"})) << "the same selection applied again";
  ComPtr<IPropertyObjectSet> empty = SetOf({});
  EXPECT_TRUE(state(empty.Get(), &answer)) << "the check mark shows without a selection";
  EXPECT_EQ(answer, S_FALSE) << "but the command cannot run";
  // The second run toggles the option back, so the check mark must be gone again.
  ASSERT_EQ(Run(arrange.Get(), 0, selection.Get()), S_OK);
  EXPECT_FALSE(state(selection.Get(), &answer));
}

// An environment with an options store whose selection source refuses
// every new selection.
struct RefusingSource : TComObjectRoot, IServiceProvider, IPropertyObjectSelectionSource {
  RefusingSource() { KVCoCreateOptionsStore(&store); }
  virtual ~RefusingSource() = default;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IServiceProvider, IPropertyObjectSelectionSource>(this, iid, ppv);
  }
  HRESULT QueryService(REFGUID service, REFIID riid, void** ppv) override {
    // Only the options store is answered by a separate object. Any other service request falls
    // through to this object's own interfaces, which is how a command finds the refusing source.
    if (service == IID_OF(IOptionsStore)) return store->QueryInterface(riid, ppv);
    return InternalQueryInterface(riid, ppv);
  }
  ComPtr<IOptionsStore> store;
  HRESULT GetSelection(IPropertyObjectSet** out) override { return KVCoCreateFastPropertyObjectSet(1, out); }
  HRESULT UpdateSelection(IUnknown*, IPropertyObjectSet*, int32_t, uint32_t, uint32_t) override {
    return E_ACCESSDENIED;
  }
  HRESULT UpdateSelectionByFilter(IUnknown*, IObjectFilter*, int32_t, uint32_t, uint32_t) override {
    return E_ACCESSDENIED;
  }
  HRESULT SetSelectionTarget(IPropertyObjectSet*) override { return E_NOTIMPL; }
  HRESULT SetObjectFilter(IObjectFilter*) override { return E_NOTIMPL; }
};

TEST_F(SelectionCommandsTest, ArrangeTablesRestoresItsOptionWhenTheSourceRefuses) {
  auto arrange = MakeCommand<CArrangeTablesBySelCmd>();
  TComObject<RefusingSource>* refusing = nullptr;
  ASSERT_EQ(TComObject<RefusingSource>::Create(&refusing), S_OK);
  // The cast goes through one named interface because the object inherits IUnknown by more than
  // one path, which makes a direct conversion ambiguous.
  ComPtr<IUnknown> refusing_env = ComPtr<IUnknown>::Adopt(static_cast<IServiceProvider*>(refusing));
  ComPtr<IUnknown> result;
  EXPECT_EQ(arrange->CmdExecute(nullptr, 0, 0, refusing_env.Get(), nullptr, nullptr, &result), E_ACCESSDENIED);
  // The default passed here is true, so reading false proves that a value is stored. A command
  // that merely removed its setting would fail this check.
  EXPECT_FALSE(ReadBoolSetting(refusing_env.Get(), kArrangeTablesKey, true, CLSID_Options))
      << "the old state written back";
  EXPECT_EQ(arrange->CmdExecute(nullptr, 0, 0, job.Object(100), nullptr, nullptr, &result), E_INVALIDARG)
      << "an environment without IServiceProvider";
}

TEST_F(SelectionCommandsTest, ShowRelatedAppliesOnlyWhenEveryObjectQualifies) {
  auto related = MakeCommand<CShowRelatedObjectsCmd>();
  // The set mixes a point with a GPS occupation. Sub-id 2 accepts both, whereas sub-id 3 refuses
  // because one member does not qualify, even though the point has a set-up.
  ComPtr<IPropertyObject> occupation = New(CLSID_HostGpsOccupation);
  ComPtr<IPropertyObjectSet> mixed = SetOf({100});
  mixed->insert(occupation.Get(), 0, nullptr, -1);
  EXPECT_EQ(related->CmdIsApplicable(mixed.Get(), project.Get(), 3, 0), S_FALSE) << "TS Occupations";
  EXPECT_EQ(related->CmdIsApplicable(mixed.Get(), project.Get(), 2, 0), S_OK) << "GPS Observations";
  EXPECT_EQ(related->CmdIsApplicable(mixed.Get(), project.Get(), 15, 0), S_FALSE) << "never applicable";
  EXPECT_EQ(related->CmdIsApplicable(mixed.Get(), project.Get(), 0, 0), S_FALSE) << "the command itself";
  ComPtr<IPropertyObjectSet> empty = SetOf({});
  EXPECT_EQ(related->CmdIsApplicable(empty.Get(), project.Get(), 3, 0), S_FALSE);
  uint32_t count = 0;
  related->get_SubIdCount(&count);
  EXPECT_EQ(count, 22u) << "the command and 21 kinds";
  uint32_t id = 0;
  // Indexes run from 0 to 21, so 21 is the last of the 22 entries.
  related->get_CommandId(21, &id);
  EXPECT_EQ(id, 5822u);
}

TEST_F(SelectionCommandsTest, ShowRelatedReplacesTheSelectionWithTheSetUp) {
  auto related = MakeCommand<CShowRelatedObjectsCmd>();
  // The current selection is P2 while the command receives P1. The set-up on P1 must be found from
  // the argument, and P2 must disappear because the result replaces the selection.
  Select({101});
  ComPtr<IPropertyObjectSet> station = SetOf({100});
  ASSERT_EQ(Run(related.Get(), 3, station.Get()), S_OK);
  EXPECT_EQ(Selected(), (std::vector<std::string>{"setup"}));
}

}  // namespace
