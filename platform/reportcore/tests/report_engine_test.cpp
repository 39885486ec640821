// Engines make their sessions with the run's set-up and the item's
// options; table sessions make their files and hand the item file over.
#include <gtest/gtest.h>

#include "platform/framework/com_object.h"
#include "platform/framework/tests/test_thread.h"
#include "platform/reportcore/report_engine.h"
#include "platform/reportcore/table_session.h"

namespace {

class PlainItemSession : public TComObjectRoot, public IEngineSessionImpl<TestThreadBase>, public TReportSessionSetupImpl {
 public:
  ~PlainItemSession() override { StopAndJoin(); }
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IEngineSession, IReportSessionSetup>(this, iid, ppv);
  }
};

class PlainEngine : public TComObjectRoot, public CReportEngine {
 public:
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) { return kv::QueryInterfaceList<IReportEngine>(this, iid, ppv); }
  int made = 0;

 protected:
  IEngineSession* CreateSessionObject() override {
    ++made;
    return new TComObject<PlainItemSession>();
  }
};

TEST(ReportEngine, GivesTheNewSessionTheRunsFlagsAndFilterAndOneReference) {
  TComObject<PlainEngine> engine;
  engine.AddRef();
  IEngineSession* session = nullptr;
  ASSERT_EQ(engine.CreateReportEngineSession(nullptr, nullptr, ReportFlagsOfFormat(kReportFormatWord), nullptr, &session),
            S_OK);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(engine.made, 1);
  auto* item = static_cast<TComObject<PlainItemSession>*>(session);
  EXPECT_EQ(item->ReportOutputFormat(), kReportFormatWord);
  EXPECT_EQ(item->ReportFlags(), 0x100u);
  EXPECT_EQ(item->ReportProject(), nullptr);
  EXPECT_EQ(session->Release(), 0u);
}

TEST(ReportEngine, IsNotApplicableWithoutAProject) {
  TComObject<PlainEngine> engine;
  EXPECT_EQ(engine.is_applicable(nullptr, nullptr, 0, 1), S_FALSE);
}

class TableSession : public TComObjectRoot, public CTableReportEngineSessionImp<TestThreadBase> {
 public:
  ~TableSession() override { StopAndJoin(); }
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = iid == IID_IUnknown ? static_cast<IEngineSession*>(this) : ReportSessionInterface(iid);
    if (*ppv == nullptr) return E_NOINTERFACE;
    static_cast<IUnknown*>(static_cast<IEngineSession*>(this))->AddRef();
    return S_OK;
  }

 protected:
  HRESULT MakeReportTable() override { return E_FAIL; }
  YString GetStyleSheetName() override { return "none.xsl"; }
};

TEST(TableReportSession, AnswersOnlyTheItemFileFormat) {
  ComPtr<TComObject<TableSession>> session(new TComObject<TableSession>());
  FORMATETC text;
  text.cfFormat = CF_TEXT;
  text.tymed = TYMED_FILE;
  EXPECT_EQ(session->QueryGetData(&text), S_OK);
  FORMATETC stream = text;
  stream.tymed = TYMED_ISTREAM;
  EXPECT_EQ(session->QueryGetData(&stream), S_FALSE);
  STGMEDIUM medium;
  EXPECT_EQ(session->GetData(&stream, &medium), S_FALSE);
}

}  // namespace
