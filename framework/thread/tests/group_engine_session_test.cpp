// The module's group session: its COM faces, its child list guarded by the
// object's own critical section, and a run of children through the group.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "framework/thread/group_engine_session.h"

namespace {

// A child that has finished its work as soon as it starts.
class InstantChild : public CComObjectRoot, public IEngineSession {
 public:
  // Separate from construction because MakeObject default-constructs its object. The journal is
  // borrowed and must outlive the child's last call.
  void Init(std::string name, std::vector<std::string>* journal) {
    name_ = std::move(name);
    journal_ = journal;
  }
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    if (iid != IID_IUnknown && iid != IID_OF(IEngineSession)) return E_NOINTERFACE;
    *ppv = static_cast<IEngineSession*>(this);
    return S_OK;
  }
  HRESULT StartSession(IUnknown*, ILogStream*) override {
    // Children of one group write to the same journal, so the order of its entries is the order in
    // which the group called them.
    journal_->push_back(name_ + " start");
    return S_OK;
  }
  // Answers S_OK and not kSessionWorking from the first poll, so the group has nothing to wait for
  // in this child.
  HRESULT GetProgressState(uint8_t* percent) override {
    if (percent != nullptr) *percent = 100;
    return S_OK;
  }
  HRESULT GetStatusText(BSTR* text) override {
    // There is no text to hand out, so the caller gets null and has nothing to free.
    if (text != nullptr) *text = nullptr;
    return S_FALSE;
  }
  HRESULT GetFinalText(BSTR* text) override { return GetStatusText(text); }
  HRESULT IsFinished() override { return S_OK; }
  HRESULT EndSession(BOOL commit) override {
    journal_->push_back(name_ + (commit ? " commit" : " revert"));
    return S_OK;
  }

 private:
  std::string name_;
  std::vector<std::string>* journal_ = nullptr;
};

class Group : public TGroupEngineSession {};

template <class T>
ComPtr<CComObject<T>> MakeObject() {
  // The temporary reference keeps the new object alive until the ComPtr has taken its own.
  // Releasing it afterwards leaves the ComPtr as the owner.
  auto* made = new CComObject<T>();
  made->AddRef();
  ComPtr<CComObject<T>> kept(made);
  made->Release();
  return kept;
}

ComPtr<CComObject<InstantChild>> MakeChild(const char* name, std::vector<std::string>* journal) {
  auto child = MakeObject<InstantChild>();
  child->Init(name, journal);
  return child;
}

}  // namespace

TEST(GroupEngineSession, AnswersAsAnEngineSessionAndNothingElse) {
  auto group = MakeObject<Group>();
  ComPtr<IEngineSession> session;
  EXPECT_EQ(group->QueryInterface(IID_OF(IEngineSession), session.AsVoidOut()), S_OK);
  // Compares the pointer itself: the answer must be the group's IEngineSession base, not another
  // base at a different address.
  EXPECT_EQ(session.Get(), static_cast<IEngineSession*>(group.Get()));
  ComPtr<IUnknown> unknown;
  EXPECT_EQ(group->QueryInterface(IID_IUnknown, unknown.AsVoidOut()), S_OK);
  ComPtr<IUnknown> other;
  EXPECT_EQ(group->QueryInterface(IID_OF(ILogStream), other.AsVoidOut()), E_NOINTERFACE);
  EXPECT_FALSE(other);
}

TEST(GroupEngineSession, TheChildListWaitsForTheObjectsCriticalSection) {
  auto group = MakeObject<Group>();
  std::vector<std::string> journal;
  auto child = MakeChild("a", &journal);
  std::atomic<bool> inserted{false};
  // The insertion has to come from a second thread, because the critical section is recursive and
  // would let this thread straight through.
  group->Lock();
  std::thread inserter([&] {
    group->InsertSession(child.Get(), false);
    inserted = true;
  });
  // Gives the inserter time to reach the lock. A slow start cannot fail the check below, which
  // expects that nothing has been inserted yet.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(inserted.load()) << "the insertion went past the held critical section";
  group->Unlock();
  // Joining first makes sure that the insertion is complete before the flag and the child count
  // are read.
  inserter.join();
  EXPECT_TRUE(inserted.load());
  EXPECT_EQ(group->ChildCount(), 1u);
}

TEST(GroupEngineSession, RunsItsChildrenInOrderAndCommitsThem) {
  auto group = MakeObject<Group>();
  std::vector<std::string> journal;
  ASSERT_EQ(group->Init(TGroupEngineSessionImpl::kRunEveryChild), S_OK);
  // The ComPtr from MakeChild goes away at the end of the statement; from then on the group's own
  // reference keeps the child alive.
  for (const char* name : {"a", "b"}) ASSERT_EQ(group->InsertSession(MakeChild(name, &journal).Get(), false), S_OK);
  ASSERT_EQ(group->StartSession(nullptr, nullptr), S_OK);
  uint8_t percent = 0;
  HRESULT state = kSessionWorking;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Polls until the group answers something other than kSessionWorking. The time limit turns a
  // hang into a failed check on the state.
  while ((state = group->GetProgressState(&percent)) == kSessionWorking && std::chrono::steady_clock::now() < give_up)
    std::this_thread::yield();
  EXPECT_EQ(state, S_OK);
  EXPECT_EQ(group->EndSession(true), S_OK);
  // Child "a" is committed before "b" starts; the group does not start both and commit them
  // together at the end.
  EXPECT_EQ(journal, (std::vector<std::string>{"a start", "a commit", "b start", "b commit"}));
}
