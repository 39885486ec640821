/*
 * Runs an export filter and its session, both built on the framework's bases, from creation to the
 * finished log. The filter's CreateExportSession obtains a bare session from CreateSessionObject
 * and binds the file, source set, object filter and flags to it. StartSession then leads to
 * Execute, which collects the accepted names. The test must poll the session to its end before it
 * reads those names, the progress or the log.
 */
#include <gtest/gtest.h>

#include "platform/framework/commands/file_filters.h"
#include "platform/framework/tests/test_classes.h"
#include "platform/framework/tests/test_sessions.h"

namespace {

constexpr CLSID kFormat = MakeGuid("a0000000-0000-0000-0000-0000000000f1");

// An export session that writes down what its base was handed and which
// objects it would write.
class TestExportSession : public TComObjectRoot, public IExportFilterSessionImpl<TestThreadBase> {
 public:
  // Joins here, in the most derived destructor: Execute uses written and is reached by a virtual
  // call, and both are gone once the base destructors run.
  ~TestExportSession() override { StopAndJoin(); }
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IEngineSession, IFilterSessionSetup>(this, iid, ppv);
  }
  std::vector<YString> written;

 protected:
  HRESULT Execute() override {
    AddMessageLog(1, "writing " + GetFileName());
    AddMessageLog(100, "too chatty");
    // The members are the objects whose kPropOwner refers to the source object.
    TComPropertyObjectSet members(GetSourceObject(), kPropOwner, nullptr);
    uint32_t done = 0;
    for (uint32_t i = 0; i < members.count(); ++i) {
      TComPropertyObject o = members.get_at(i);
      // A selected object is written without asking the filter, and with no filter everything is
      // written. Only an unselected object that the filter does not accept is left out.
      const bool rejected = !IsSelectedObject(o.get()) && GetObjectFilter() != nullptr &&
                            GetObjectFilter()->Test(o.get()) != kFilterAccepts;
      if (!rejected) written.push_back(NameOf(o.get()));
      // Rejected members count as done too. The total is twice the member count, so a full run
      // stops half-way, at 3 of 6 for three members.
      SetProgress(members.count() * 2, ++done);
    }
    return S_OK;
  }
};

class RejectNamed : public TComObjectRoot, public IObjectFilter {
 public:
  virtual ~RejectNamed() = default;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) { return kv::QueryInterfaceList<IObjectFilter>(this, iid, ppv); }
  HRESULT Test(IPropertyObject* object) override { return NameOf(object) == "b" ? kFilterRejects : kFilterAccepts; }
};

class TestExportFilter : public TComObjectRoot, public IExportFilterImpl {
 public:
  TestExportFilter() {
    // The id given here is what SupportFileType and GetOptionsMask are asked about, and the mask
    // and class come back through EnumFormats.
    RegisterFormat(kFormat, "Test Job", "*.tj", &CLSID_TestItem, 1, 0, 0);
    Init("Export Test Job", "Test Job(*.tj)|*.tj", "Export to Test Job", 0, 5031, 4000000, nullptr);
  }
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IPropertyObjectCommand, IExportFilter>(this, iid, ppv);
  }
  // Anything but S_OK makes CreateSessionObject return it before a session is made.
  HRESULT refuse = S_OK;
  // The session made last, held without a reference: usable only while someone else keeps that
  // session alive.
  TComObject<TestExportSession>* last = nullptr;

 protected:
  HRESULT CreateSessionObject(IUnknown** out) override {
    if (refuse != S_OK) return refuse;
    TComObject<TestExportSession>* s = nullptr;
    HRESULT hr = TComObject<TestExportSession>::Create(&s);
    if (FAILED(hr)) return hr;
    last = s;
    // Create left one reference. InternalRelease lowers the count without destroying the object,
    // which is still used below, so the receiver has to take the first real reference.
    s->InternalRelease();  // handed out with no reference held
    *out = static_cast<IEngineSession*>(s);
    return S_OK;
  }
};

template <class T>
ComPtr<TComObject<T>> Make() {
  TComObject<T>* p = nullptr;
  TComObject<T>::Create(&p);
  return ComPtr<TComObject<T>>::Adopt(p);
}

TEST(FileFiltersTest, DescribesItsFormatAndCommand) {
  auto filter = Make<TestExportFilter>();
  TFileFormat format;
  ASSERT_EQ(filter->EnumFormats(0, &format), S_OK);
  EXPECT_EQ(format.mask, "*.tj");
  EXPECT_EQ(format.classes, std::vector<GUID>{CLSID_TestItem});
  EXPECT_EQ(filter->EnumFormats(1, &format), S_FALSE);
  EXPECT_EQ(filter->SupportFileType(kFormat), S_OK);
  // Formats are matched by their own id: CLSID_TestItem is a class this format exports, yet it is
  // not a file type.
  EXPECT_EQ(filter->SupportFileType(CLSID_TestItem), S_FALSE);
  EXPECT_EQ(filter->get_FileFilter(), "Test Job(*.tj)|*.tj");
  YString name;
  filter->get_Name(0, nullptr, &name);
  EXPECT_EQ(name, "Export Test Job");
  EXPECT_EQ(filter->get_priority(0), 4000000u);
  // Starts non-zero so that the 0 written by the successful call shows. The format id is required;
  // null gives E_POINTER.
  uint32_t mask = 7;
  EXPECT_EQ(filter->GetOptionsMask(0, nullptr, nullptr, nullptr, &mask), E_POINTER);
  EXPECT_EQ(filter->GetOptionsMask(0, &kFormat, nullptr, nullptr, &mask), S_OK);
  EXPECT_EQ(mask, 0u);
}

TEST(FileFiltersTest, ExportSessionWritesSelectedAndAcceptedObjects) {
  auto filter = Make<TestExportFilter>();
  TComPropertyObject job = NewItem("job");
  TComPropertyObject a = NewItem("a", job.get());
  TComPropertyObject b = NewItem("b", job.get());
  TComPropertyObject c = NewItem("c", job.get());
  // Execute finds its members through kPropOwner, so the three items must refer to the job there.
  for (auto* o : {&a, &b, &c}) o->set_object(kPropOwner, job.get(), false, nullptr);
  // Only the job is in the source set. It becomes the source object and counts as selected; a, b
  // and c do not, so the filter decides on them.
  TComPropertyObjectSet source = TComPropertyObjectSet::NewObj(1, false);
  source.insert(job.get(), false);
  TComPropertyObject file = NewItem("/tmp/out.tj");  // no property 4: the path is its property 1
  TComObject<RejectNamed>* f = nullptr;
  TComObject<RejectNamed>::Create(&f);
  auto reject = ComPtr<TComObject<RejectNamed>>::Adopt(f);

  ComPtr<IEngineSession> session;
  ASSERT_EQ(filter->CreateExportSession(file.get(), source.get(), reject.Get(), nullptr, 0x400, nullptr, &session),
            S_OK);
  // The raw pointer stays valid because session holds a reference until the end of the test.
  auto* s = filter->last;
  EXPECT_EQ(s->GetSourceObject(), job.get());
  EXPECT_EQ(s->GetSessionFlags(), 0x400u);
  EXPECT_TRUE(s->IsSelectedObject(job.get()));
  EXPECT_FALSE(s->IsSelectedObject(a.get()));

  ComPtr<ILogStream> log;
  KVCoCreateLog("Export", &log);
  ASSERT_EQ(session->StartSession(nullptr, log.Get()), S_OK);
  // Execute fills written and the log during the run, so the checks below have to wait for its
  // end.
  ASSERT_EQ(PollUntilEnd(session.Get()), S_OK);
  uint8_t percent = 0;
  session->GetProgressState(&percent);
  EXPECT_EQ(percent, 49);  // a reader's progress is capped below 100 (3 of 6 here)
  EXPECT_EQ(session->EndSession(1), S_OK);
  // RejectNamed turns down "b"; the other two keep their member order.
  EXPECT_EQ(s->written, (std::vector<YString>{"a", "c"}));
  TLogSection root;
  KVCoGetLogSection(log.Get(), &root);
  ASSERT_EQ(root.lines.size(), 1u);  // level 100 and up stay out of the log
  EXPECT_EQ(root.lines[0].text, "writing /tmp/out.tj");
  EXPECT_EQ(root.lines[0].kind, 1);
}

TEST(FileFiltersTest, ASessionThatCannotBeMadeLeavesNothing) {
  auto filter = Make<TestExportFilter>();
  filter->refuse = E_OUTOFMEMORY;
  // Starts as an unrelated non-null pointer, never used as a session, to show that a failed
  // creation clears the slot.
  IEngineSession* out = reinterpret_cast<IEngineSession*>(filter.Get());
  EXPECT_EQ(filter->CreateExportSession(nullptr, nullptr, nullptr, nullptr, 0, nullptr, &out), E_OUTOFMEMORY);
  EXPECT_EQ(out, nullptr);
  // refuse is still E_OUTOFMEMORY here, so the missing out pointer takes precedence over the
  // failing creation.
  EXPECT_EQ(filter->CreateExportSession(nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr), E_POINTER);
}

}  // namespace
