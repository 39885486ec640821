/*
 * Checks the command base TPropertyObjectCommand and the engine base IEngineImpl through small
 * subclasses that override one hook apiece and expose fields the tests set or read. Init describes
 * entry 0 and AddSubId appends further entries; later calls name an entry by that index.
 * CmdIsApplicable weighs the entry's class, or the class table when the entry has none, together
 * with the per-object test. CmdExecute on an engine makes a session and hands its reference to the
 * caller, which the journal confirms by recording when sessions go.
 */
#include <gtest/gtest.h>

#include "platform/framework/commands/command.h"
#include "platform/framework/tests/test_classes.h"
#include "platform/framework/tests/test_sessions.h"

namespace {

// A command whose per-object test can be made to refuse one name.
class TestCommand : public TComObjectRoot, public TPropertyObjectCommand {
 public:
  TestCommand() {
    // Entry 0 has GUID_NULL as its class and so accepts an empty selection too, while entry 1
    // below is tied to CLSID_TestItem. The applicability cases depend on that difference.
    Init("&Run", "Run it\nRun", 0x80, 0x76, 5001, 1, 0, 6000, nullptr, GUID_NULL);
    AddSubId("Items only", "", 0x80, 0, 5003, 51, 100, "", CLSID_TestItem);
  }
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IPropertyObjectCommand>(this, iid, ppv);
  }
  YString refused;

 protected:
  // One S_FALSE from here is enough to make CmdIsApplicable answer S_FALSE for the whole
  // selection.
  HRESULT IsApplicableCmd(IPropertyObject* object, IUnknown*, uint32_t) override {
    return NameOf(object) == refused ? S_FALSE : S_OK;
  }
};

// An engine whose sessions record the flags they were made with.
class TestEngine : public TComObjectRoot, public IEngineImpl, public TPropertyObjectCommand {
 public:
  explicit TestEngine(Journal* journal) : journal_(journal) {
    Init("Engine", "", 0, 0, 7000, 1, 0, 10, nullptr, GUID_NULL);
    AddSubId("Second", "", 0, 0, 7001, 0, 10, "", GUID_NULL);
  }
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IPropertyObjectCommand, IEngine>(this, iid, ppv);
  }
  // The session is handed out even when create_result is a failure, which leaves the base holding
  // an object it has to release. Detach passes the reference on to the out slot without dropping
  // it.
  HRESULT CreateEngineSession(IPropertyObjectSet*, IUnknown*, uint32_t flags, IEngineSession** out) override {
    seen_flags = flags;
    auto session = MakeSession("s", journal_);
    *out = session.Detach();
    return create_result;
  }
  uint32_t seen_flags = 0;
  HRESULT create_result = S_OK;

 private:
  // Held without ownership and passed on to the sessions, so the journal must outlive the engine
  // and its sessions.
  Journal* journal_;
};

template <class T, class... A>
ComPtr<TComObject<T>> Make(A&&... args) {
  // Create leaves one reference on the object; Adopt takes that one over instead of adding
  // another, so the object goes with its last ComPtr.
  TComObject<T>* p = nullptr;
  TComObject<T>::Create(&p, std::forward<A>(args)...);
  return ComPtr<TComObject<T>>::Adopt(p);
}

TEST(CommandTest, DescribesItsEntriesBySubId) {
  auto cmd = Make<TestCommand>();
  IPropertyObjectCommand* face = cmd.Get();
  uint32_t count = 0;
  ASSERT_EQ(face->get_SubIdCount(&count), S_OK);
  EXPECT_EQ(count, 2u);
  YString name;
  ASSERT_EQ(face->get_Name(1, nullptr, &name), S_OK);
  EXPECT_EQ(name, "Items only");
  EXPECT_EQ(cmd->GetEntry(1)->menu_name, "Items only");  // an empty menu name stands for the name
  uint32_t value = 0;
  ASSERT_EQ(face->get_Priority(0, &value), S_OK);
  EXPECT_EQ(value, 6000u);
  ASSERT_EQ(face->get_CommandId(1, &value), S_OK);
  EXPECT_EQ(value, 5003u);
  EXPECT_TRUE(cmd->GetFlag(1));
  EXPECT_FALSE(cmd->GetFlag(2));
  // With two entries the valid sub ids are 0 and 1. 2 is the first one past the end, and -1 covers
  // the lower bound, since sub ids are signed.
  EXPECT_EQ(face->get_Name(2, nullptr, &name), E_INVALIDARG);
  EXPECT_EQ(face->get_Comment(-1, &name), E_INVALIDARG);
  EXPECT_EQ(face->CmdIsApplicable(nullptr, nullptr, 5, 0), E_INVALIDARG);

  // The entries are removed from the last to the first. Once entry 0 is gone AddSubId answers -1,
  // where it otherwise returns the index of the new entry.
  ASSERT_EQ(cmd->RemoveSubId(1), S_OK);
  face->get_SubIdCount(&count);
  EXPECT_EQ(count, 1u);
  ASSERT_EQ(cmd->RemoveSubId(0), S_OK);  // as before Init: no sub-command can be added
  EXPECT_EQ(cmd->AddSubId("x", "", 0, 0, 1, 0, 0, "", GUID_NULL), -1);
}

TEST(CommandTest, DefaultApplicabilityFollowsTheEntrysClassAndTheObjectTest) {
  auto cmd = Make<TestCommand>();
  cmd->refused = "no";
  // Entries 0 and 1 come from the constructor, so the new one gets index 2, the sub id that the
  // base class case below uses.
  ASSERT_EQ(cmd->AddSubId("Specials", "", 0, 0, 5004, 0, 0, "", CLSID_TestSpecial), 2);
  struct Case {
    const char* what;
    int32_t sub;
    std::vector<TComPropertyObject> objects;
    HRESULT expected;
  };
  // A class on the entry demands at least one object, and one object outside the class refuses the
  // lot: under entry 2 the special "b" fits, but the plain item "a" turns the answer into S_FALSE.
  // In the last case entry 0 has no class, so the refusal can only come from IsApplicableCmd.
  const std::vector<Case> cases = {
      {"no class, empty selection", 0, {}, S_OK},
      {"class, empty selection", 1, {}, S_FALSE},
      {"class, items", 1, {NewItem("a"), NewSpecial("b")}, S_OK},  // a subclass is of the class
      {"class, an object of its base class", 2, {NewSpecial("b"), NewItem("a")}, S_FALSE},
      {"object test refuses one", 0, {NewItem("a"), NewItem("no")}, S_FALSE},
  };
  for (const Case& c : cases) {
    // A fresh set for each case keeps the objects of one case out of the next.
    TComPropertyObjectSet set = TComPropertyObjectSet::NewObj(1, false);
    for (const auto& o : c.objects) set.insert(o.get(), false);
    EXPECT_EQ(cmd->CmdIsApplicable(set.get(), nullptr, c.sub, 0), c.expected) << c.what;
  }
  // A null set counts like an empty one here: entry 1 names a class, so the answer is S_FALSE.
  EXPECT_EQ(cmd->CmdIsApplicable(nullptr, nullptr, 1, 0), S_FALSE);  // no selection at all
}

namespace {

// A command whose table of applicable classes the test chooses.
class TableCommand : public TComObjectRoot, public TPropertyObjectCommand {
 public:
  // The entry's class is GUID_NULL, which leaves the decision to the table from
  // GetApplicableClasses.
  TableCommand() { Init("Tabled", "", 0x80, 0, 5201, 1, 0, 1, nullptr, GUID_NULL); }
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IPropertyObjectCommand>(this, iid, ppv);
  }
  // Null means no restriction. Otherwise it points to an array ended by a null pointer, which must
  // stay alive while the command may read it; the test uses static arrays.
  const GUID* const* table = nullptr;

 protected:
  const GUID* const* GetApplicableClasses() override { return table; }
};

}  // namespace

TEST(CommandTest, ATableOfApplicableClassesDecidesForEntriesWithoutAClass) {
  auto cmd = Make<TableCommand>();
  // A GUID_NULL element admits the empty selection and does not end the list; only the null
  // pointer does. CLSID_Any matches objects of whatever class.
  static const GUID* const kNoneOrSpecial[] = {&GUID_NULL, &CLSID_TestSpecial, nullptr};
  static const GUID* const kSpecialOnly[] = {&CLSID_TestSpecial, nullptr};
  static const GUID* const kNoneOrAny[] = {&GUID_NULL, &CLSID_Any, nullptr};
  struct Case {
    const char* what;
    const GUID* const* table;
    std::vector<TComPropertyObject> objects;
    HRESULT expected;
  };
  const std::vector<Case> cases = {
      {"no table, anything", nullptr, {NewItem("a")}, S_OK},
      {"null entry admits an empty selection", kNoneOrSpecial, {}, S_OK},
      {"the listed class", kNoneOrSpecial, {NewSpecial("s")}, S_OK},
      {"another class", kNoneOrSpecial, {NewSpecial("s"), NewItem("a")}, S_FALSE},
      {"no null entry refuses an empty selection", kSpecialOnly, {}, S_FALSE},
      {"any class", kNoneOrAny, {NewItem("a"), NewSpecial("s")}, S_OK},
  };
  for (const Case& c : cases) {
    // The same command gets a new table for each case, so CmdIsApplicable has to ask
    // GetApplicableClasses on each call; an answer kept from the first case would fail the later
    // ones.
    cmd->table = c.table;
    TComPropertyObjectSet set = TComPropertyObjectSet::NewObj(1, false);
    for (const auto& o : c.objects) set.insert(o.get(), false);
    EXPECT_EQ(cmd->CmdIsApplicable(set.get(), nullptr, 0, 0), c.expected) << c.what;
  }
}

TEST(CommandTest, HelpTopicsAndBitmapsAreTheEntrysUnlessTheCommandGivesItsOwn) {
  auto cmd = Make<TestCommand>();
  EXPECT_EQ(cmd->get_helpID(0), 0u);
  EXPECT_EQ(cmd->SetHelpID(0, 6101), S_OK);
  EXPECT_EQ(cmd->SetHelpID(1, 6102), S_OK);
  // Setting a topic on an unknown entry is an error, whereas reading one, as with 7 below, just
  // gives 0, the same as an entry with no topic set.
  EXPECT_EQ(cmd->SetHelpID(2, 1), E_INVALIDARG);
  EXPECT_EQ(cmd->get_helpID(0), 6101u);
  EXPECT_EQ(cmd->get_helpID(1), 6102u);
  EXPECT_EQ(cmd->get_helpID(7), 0u);
  EXPECT_EQ(cmd->create_bitmap(1, 0, nullptr), nullptr) << "a command without a module has no picture";
}

TEST(CommandTest, CanExecuteClearsTheStateFlags) {
  auto cmd = Make<TestCommand>();
  // Starts with bits set so that the clearing shows.
  uint32_t state = 0xFFFF;
  EXPECT_EQ(cmd->CmdCanExecute(nullptr, 0, &state, nullptr), S_OK);
  EXPECT_EQ(state, 0u);
  EXPECT_EQ(cmd->CmdCanExecute(nullptr, 3, &state, nullptr), E_INVALIDARG);
}

TEST(CommandTest, APlainCommandHasNothingToExecute) {
  auto cmd = Make<TestCommand>();
  // A non-null start value, never dereferenced, shows that CmdExecute nulls the result slot even
  // when it fails.
  IUnknown* result = reinterpret_cast<IUnknown*>(cmd.Get());
  EXPECT_EQ(cmd->CmdExecute(nullptr, 0, 0, nullptr, nullptr, nullptr, &result), E_NOTIMPL);
  EXPECT_EQ(result, nullptr);
}

TEST(CommandTest, AnEngineHandsBackASessionWithTheSubIdInTheHighBits) {
  Journal journal;
  auto engine = Make<TestEngine>(&journal);
  IUnknown* result = nullptr;
  // 0x32345 has bits above the low 16 on purpose: they are dropped, leaving 0x2345, and sub id 1
  // shifted up by 16 gives 0x12345. Merging the sub id into the old high bits would have left
  // 0x32345.
  ASSERT_EQ(engine->CmdExecute(nullptr, 1, 0x32345, nullptr, nullptr, nullptr, &result), S_OK);
  EXPECT_EQ(engine->seen_flags, 0x00012345u);  // flags' low 16 bits, sub id 1 above
  EXPECT_EQ(SubIdOfSessionFlags(engine->seen_flags), 1);
  ASSERT_NE(result, nullptr);
  ComPtr<IEngineSession> session;
  EXPECT_EQ(result->QueryInterface(IID_OF(IEngineSession), session.AsVoidOut()), S_OK);
  // Gives back the reference that CmdExecute handed out; the one from QueryInterface is still held
  // in session.
  result->Release();
  // Drops the last reference, so the first "s gone" is written now. Without it the session would
  // live until the end of the test and the journal would be one entry short.
  session.Reset();
  // A session made beside a failure is let go, not handed out.
  engine->create_result = E_FAIL;
  result = nullptr;
  EXPECT_EQ(engine->CmdExecute(nullptr, 0, 0, nullptr, nullptr, nullptr, &result), E_FAIL);
  EXPECT_EQ(result, nullptr);
  // Without a result slot the session is let go too.
  engine->create_result = S_OK;
  EXPECT_EQ(engine->CmdExecute(nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr), S_OK);
  // One entry for each CmdExecute call above: the session released by the test, the one beside the
  // failure and the one without a result slot.
  EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"s gone", "s gone", "s gone"}));
}

}  // namespace
