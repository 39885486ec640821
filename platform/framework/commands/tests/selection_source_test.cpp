/*
 * Exercises a selection source built on TKorvelToolsFileSelectionSource: how its selection
 * changes, which calls it refuses and what its registered sinks hear. The fixture builds a small
 * ownership tree and a source that knows its root; SetOf and Accepting make the arguments, and
 * Selected reads the result back as names in the order of the set. Further down, a sink logs the
 * selection it finds during a call, so the order of notice and change can be checked by comparing
 * strings.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/framework/commands/selection_source.h"
#include "platform/framework/tests/test_classes.h"

namespace {

class AcceptNamed : public TComObjectRoot, public IObjectFilter {
 public:
  explicit AcceptNamed(std::set<YString> names) : names_(std::move(names)) {}
  virtual ~AcceptNamed() = default;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) { return kv::QueryInterfaceList<IObjectFilter>(this, iid, ppv); }
  HRESULT Test(IPropertyObject* object) override {
    return names_.count(NameOf(object)) ? kFilterAccepts : kFilterRejects;
  }

 private:
  std::set<YString> names_;
};

// The returned pointer takes over the reference the new filter starts with, so a filter used as a
// temporary lives until the end of the calling statement.
ComPtr<IObjectFilter> Accepting(std::set<YString> names) {
  TComObject<AcceptNamed>* f = nullptr;
  TComObject<AcceptNamed>::Create(&f, std::move(names));
  return ComPtr<IObjectFilter>::Adopt(f);
}

class TestSource : public TComObjectRoot, public TKorvelToolsFileSelectionSource {
 public:
  virtual ~TestSource() = default;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IPropertyObjectSelectionSource>(this, iid, ppv);
  }
};

// A file owning a and b; b owns c. The source knows the file.
struct SelectionSourceTest : ::testing::Test {
  SelectionSourceTest() {
    file = NewItem("file");
    a = NewItem("a", file.get());
    b = NewItem("b", file.get());
    c = NewItem("c", b.get());
    TComObject<TestSource>* s = nullptr;
    TComObject<TestSource>::Create(&s);
    source = ComPtr<TComObject<TestSource>>::Adopt(s);
    source->InitFile(file.get());
  }
  // Asks the source for a new set at each call, so a test sees the selection as it is at that
  // moment; the order of the names counts in the comparisons.
  std::vector<YString> Selected() {
    ComPtr<IPropertyObjectSet> set;
    EXPECT_EQ(source->GetSelection(&set), S_OK);
    return Names(set.Get());
  }
  TComPropertyObjectSet SetOf(std::initializer_list<IPropertyObject*> objects) {
    TComPropertyObjectSet set = TComPropertyObjectSet::NewObj(1, false);
    for (IPropertyObject* o : objects) set.insert(o, false);
    return set;
  }

  // Members are destroyed in reverse order, so the source lets go before the objects it works on
  // do.
  TComPropertyObject file, a, b, c;
  ComPtr<TComObject<TestSource>> source;
};

TEST_F(SelectionSourceTest, FilterModesReplaceAddRemoveAndInvertOverEveryOwnedObject) {
  // `accepted` holds the names the filter lets through, `selection` the names expected afterwards,
  // in order.
  struct Step {
    int32_t mode;
    std::set<YString> accepted;
    std::vector<YString> selection;
  };
  // The steps share one source, so each starts from the selection the one before left. Adding b
  // and c to a, c leaves c in its place and appends b. Inverting a and b on c, b takes b out and
  // appends a, giving c, a; the same call again gives c, b.
  const Step steps[] = {
      {kSelectReplace, {"a", "c", "file"}, {"a", "c"}},  // c is owned two levels down; the file is no candidate
      {kSelectAdd, {"b", "c"}, {"a", "c", "b"}},
      {kSelectRemove, {"a"}, {"c", "b"}},
      {kSelectInvert, {"a", "b"}, {"c", "a"}},
      {kSelectInvert, {"a", "b"}, {"c", "b"}},
      {kSelectReplace, {}, {}},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(source->SelectByFilter(nullptr, Accepting(step.accepted).Get(), step.mode, 0, 0), S_OK);
    EXPECT_EQ(Selected(), step.selection) << "mode " << step.mode;
  }
}

TEST_F(SelectionSourceTest, RefusesAMissingFilterAndAnUnknownModeWithoutChangingTheSelection) {
  // Starts from a rather than from nothing, so that a refused call which cleared the selection, or
  // let b in, would show in the check below.
  source->SetSelection(nullptr, SetOf({a.get()}).get(), kSelectReplace, 0, 0);
  EXPECT_EQ(source->SelectByFilter(nullptr, nullptr, kSelectReplace, 0, 0), E_POINTER);
  EXPECT_EQ(source->SelectByFilter(nullptr, Accepting({"b"}).Get(), 4, 0, 0), E_INVALIDARG);
  EXPECT_EQ(source->SetSelection(nullptr, SetOf({b.get()}).get(), -1, 0, 0), E_INVALIDARG);
  EXPECT_EQ(Selected(), (std::vector<YString>{"a"}));
  EXPECT_EQ(source->GetSelection(nullptr), E_POINTER);
}

TEST_F(SelectionSourceTest, TheSelectionHandedOutIsACopyThatCanBeAppliedBack) {
  source->SetSelection(nullptr, SetOf({a.get(), b.get()}).get(), kSelectReplace, 0, 0);
  ComPtr<IPropertyObjectSet> taken;
  ASSERT_EQ(source->GetSelection(&taken), S_OK);
  // Changes the source after the set was taken; a set shared with the source would no longer read
  // a, b in the next check.
  source->SetSelection(nullptr, nullptr, kSelectReplace, 0, 0);
  EXPECT_EQ(Names(taken.Get()), (std::vector<YString>{"a", "b"}));
  EXPECT_EQ(source->SetSelection(nullptr, taken.Get(), kSelectReplace, 0, 0), S_OK);
  EXPECT_EQ(Selected(), (std::vector<YString>{"a", "b"}));
}

TEST_F(SelectionSourceTest, ATargetSetTakesTheSelectionAndReplacingItWithItselfKeepsIt) {
  source->SetSelection(nullptr, SetOf({b.get()}).get(), kSelectReplace, 0, 0);
  // The target starts with c in it, which must be gone once the source takes it over: its content
  // becomes the current selection, b.
  TComPropertyObjectSet target = SetOf({c.get()});
  ASSERT_EQ(source->SetSelectionTarget(target.get()), S_OK);
  EXPECT_EQ(Names(target.get()), (std::vector<YString>{"b"}));
  source->SetSelection(nullptr, SetOf({a.get()}).get(), kSelectAdd, 0, 0);
  EXPECT_EQ(Names(target.get()), (std::vector<YString>{"b", "a"}));
  // Argument and target are the same set here. Emptying the target before reading the argument
  // would lose both names, so this pins down that the new content is worked out first.
  EXPECT_EQ(source->SetSelection(nullptr, target.get(), kSelectReplace, 0, 0), S_OK);
  EXPECT_EQ(Names(target.get()), (std::vector<YString>{"b", "a"}));
  // Taking the target away must not take the selection along: b, a is still there without it.
  ASSERT_EQ(source->SetSelectionTarget(nullptr), S_OK);
  EXPECT_EQ(Selected(), (std::vector<YString>{"b", "a"}));
}

TEST_F(SelectionSourceTest, TheViewFilterNarrowsFilterChangesButNotExplicitOnes) {
  // The temporary filter pointer ends with this statement, yet the next one depends on the filter,
  // so the test relies on the source keeping a reference of its own.
  source->SetObjectFilter(Accepting({"a", "b"}).Get());
  source->SelectByFilter(nullptr, Accepting({"a", "b", "c"}).Get(), kSelectReplace, 0, 0);
  EXPECT_EQ(Selected(), (std::vector<YString>{"a", "b"}));
  // c is outside the view filter and was held back above, but a selection given object by object
  // is not narrowed.
  source->SetSelection(nullptr, SetOf({c.get()}).get(), kSelectAdd, 0, 0);
  EXPECT_EQ(Selected(), (std::vector<YString>{"a", "b", "c"}));
  source->SetObjectFilter(nullptr);
  source->SelectByFilter(nullptr, Accepting({"c"}).Get(), kSelectReplace, 0, 0);
  EXPECT_EQ(Selected(), (std::vector<YString>{"c"}));
}

TEST_F(SelectionSourceTest, ADestroyedObjectNeverEntersTheSelection) {
  // The set is filled while b is still alive, so the source is handed a set made with b in it and
  // has to leave the destroyed object out itself.
  TComPropertyObjectSet wanted = SetOf({a.get(), b.get()});
  ASSERT_EQ(b.destroy(false, nullptr), S_OK);
  source->SetSelection(nullptr, wanted.get(), kSelectReplace, 0, 0);
  EXPECT_EQ(Selected(), (std::vector<YString>{"a"}));
}

// InitFile is not called here. Selecting by filter still succeeds, and the selection comes back as
// an empty set rather than as an error.
TEST(SelectionSourceWithoutFile, HasNoCandidates) {
  TComObject<TestSource>* s = nullptr;
  TComObject<TestSource>::Create(&s);
  auto source = ComPtr<TComObject<TestSource>>::Adopt(s);
  EXPECT_EQ(source->SelectByFilter(nullptr, Accepting({"a"}).Get(), kSelectReplace, 0, 0), S_OK);
  ComPtr<IPropertyObjectSet> set;
  ASSERT_EQ(source->GetSelection(&set), S_OK);
  EXPECT_EQ(set->count(), 0u);
}

}  // namespace

namespace {

// Records the calls it gets as "<op>:<selection at that moment>".
class RecordingSink : public TComObjectRoot, public IPropertyObjectSelectionSink {
 public:
  virtual ~RecordingSink() = default;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IPropertyObjectSelectionSink>(this, iid, ppv);
  }
  HRESULT OnSelectionTargetChange(IPropertyObjectSelectionSource* s) override { return Note("target", s); }
  HRESULT OnObjectFilterChange(IPropertyObjectSelectionSource* s) override { return Note("filter", s); }
  HRESULT OnSourceClose(IPropertyObjectSelectionSource*) override {
    // Logged without a selection, as the source is not asked for one while it closes.
    calls.push_back("close");
    return S_OK;
  }
  HRESULT OnSelectionChanging(IPropertyObjectSelectionSource* s) override { return Note("before", s); }
  HRESULT OnSelectionChanged(IPropertyObjectSelectionSource* s) override {
    Note("after", s);
    // Comes after Note, so the call in which the sink leaves is still in its log.
    if (unregister_from != nullptr) unregister_from->UnregisterSink(this);
    return E_NOTIMPL;  // answers are not looked at
  }
  HRESULT Note(const char* op, IPropertyObjectSelectionSource* s) {
    ComPtr<IPropertyObjectSet> set;
    s->GetSelection(&set);
    std::string names;
    for (const YString& n : Names(set.Get())) names += n;
    calls.push_back(std::string(op) + ":" + names);
    return S_OK;
  }
  std::vector<std::string> calls;
  // A plain pointer that holds no reference; null, the default, means the sink stays registered.
  IPropertyObjectSelectionDisp* unregister_from = nullptr;
};

ComPtr<TComObject<RecordingSink>> NewSink() {
  TComObject<RecordingSink>* s = nullptr;
  TComObject<RecordingSink>::Create(&s);
  return ComPtr<TComObject<RecordingSink>>::Adopt(s);
}

}  // namespace

TEST_F(SelectionSourceTest, SinksHearBeforeAndAfterEachSelectionChangeUntilTheyUnregister) {
  auto first = NewSink();
  auto second = NewSink();
  IPropertyObjectSelectionDisp* disp = source.Get();
  EXPECT_EQ(disp->RegisterSink(nullptr), E_POINTER);
  ASSERT_EQ(disp->RegisterSink(first.Get()), S_OK);
  // A second registration answers S_FALSE and adds nothing, which is why the count below is 2.
  EXPECT_EQ(disp->RegisterSink(first.Get()), S_FALSE);
  ASSERT_EQ(disp->RegisterSink(second.Get()), S_OK);
  uint32_t count = 0;
  EXPECT_EQ(disp->GetSinkCount(&count), S_OK);
  EXPECT_EQ(count, 2u);

  source->SetSelection(nullptr, SetOf({a.get()}).get(), kSelectReplace, 0, 0);
  source->SelectByFilter(nullptr, Accepting({"b"}).Get(), kSelectAdd, 0, 0);
  EXPECT_EQ(source->SetSelection(nullptr, nullptr, 7, 0, 0), E_INVALIDARG) << "a refused change is no change";
  source->SetObjectFilter(nullptr);
  // Two accepted changes give a before and an after each, and setting the filter gives the fifth
  // entry, even though it replaces no filter with none. The refused mode 7 leaves no entry, not
  // even a before.
  EXPECT_EQ(first->calls, (std::vector<std::string>{"before:", "after:a", "before:a", "after:ab", "filter:ab"}));
  EXPECT_EQ(second->calls, first->calls);

  EXPECT_EQ(disp->UnregisterSink(second.Get()), S_OK);
  EXPECT_EQ(disp->UnregisterSink(second.Get()), S_FALSE);
  TComPropertyObjectSet target = TComPropertyObjectSet::NewObj(1, false);
  source->SetSelectionTarget(target.get());
  // The last entry was filter:ab until the target was set, so this shows that a new target is
  // announced as a selection change too, with a and b carried over into the empty set.
  EXPECT_EQ(first->calls.back(), "after:ab");
  EXPECT_EQ(second->calls.size(), 5u);
  disp->UnregisterSink(first.Get());  // sinks are not held: one goes only unregistered
}

TEST_F(SelectionSourceTest, ASinkMayUnregisterFromItsCallAndOneStillRegisteredHearsTheSourceClose) {
  auto leaving = NewSink();
  auto staying = NewSink();
  leaving->unregister_from = source.Get();
  source->RegisterSink(leaving.Get());
  source->RegisterSink(staying.Get());
  // The first sink leaves during this round, and the second must still get its after call although
  // the list of sinks shrank meanwhile. Over both changes the first hears two calls and the second
  // four.
  source->SetSelection(nullptr, SetOf({c.get()}).get(), kSelectReplace, 0, 0);
  source->SetSelection(nullptr, SetOf({a.get()}).get(), kSelectAdd, 0, 0);
  EXPECT_EQ(leaving->calls, (std::vector<std::string>{"before:", "after:c"}));
  EXPECT_EQ(staying->calls.size(), 4u);
  // Drops the fixture's reference, which ends the source; the sink still registered hears that,
  // the one that left does not.
  source.Reset();
  EXPECT_EQ(staying->calls.back(), "close");
  EXPECT_EQ(leaving->calls.back(), "after:c");
}
