// The chat intake's own rules, judged without a network: a terminal that
// only records the answers the intake hands it, and the calls a server
// makes (sync, onDisk, drop, post) as plain functions. A message the intake
// no longer takes is never handed on; one it could not hand to the window
// is never answered 200; one let go whose record stays on disk is kept.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "transport/connection/chat_intake.h"

namespace TSIP::testing {
namespace {

// Records AnswerChat; every other call of a terminal does nothing.
class AnswersTerminal final : public ISIPTerminal {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_FAIL; }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }  // owned by the test

  void AnswerChat(int ticket, int code, const std::string&) override {
    std::lock_guard lock(mutex);
    answers.emplace_back(ticket, code);
  }
  std::vector<std::pair<int, int>> Answers() {
    std::lock_guard lock(mutex);
    return answers;
  }

  ISIPDialog* Invite(const char*, const char*, const char*) override { return nullptr; }
  void SetNotify(ISIPTerminalNotify*) override {}
  void ClearNotify() override {}
  ISIPTerminalNotify* GetNotify() override { return nullptr; }
  void GetCounts(int*, int*) override {}
  void SetOption(const char*, const char*) override {}
  std::string GetOption(const char*) override { return {}; }
  void RegisterMethod(const char*, ISIPMethodHandler*) override {}
  const char* Dump(int) override { return ""; }
  ISIPSocketPool* GetSocketPool() override { return nullptr; }
  TSIPPeerStats* GetPeerStats(const char*) override { return nullptr; }
  ISIPDialog* FindDialogByLocalTag(const char*) override { return nullptr; }
  int AverageLoopTime() override { return 0; }
  bool IsServer() override { return true; }
  void UnregisterMethod(const char*) override {}
  uint16_t LocalPort() override { return 0; }
  uint16_t FilePort() override { return 0; }
  void RunLoopPass() override {}
  bool WaitSent(uint32_t) override { return true; }
  void SendChatAnswers() override {}
  int EndDialogsOf(const char*) override { return 0; }
  void ForgetUser(const char*) override {}

  std::atomic<ULONG> refs{1};
  std::mutex mutex;
  std::vector<std::pair<int, int>> answers;  // (ticket, code), in order
};

std::unique_ptr<TSyncEvent> MessageOf(const std::string& sender, uint64_t kept) {
  auto event = std::make_unique<TSyncEvent>();
  event->sender = sender;
  event->addressee = "North";
  event->text = "Grüße, Καλημέρα, 你好";
  event->kept = kept;
  return event;
}

// After the intake closed (a server's stop began), a message that needs no
// sync is not handed on, whatever the window would take: HandOn says so,
// and the window never sees it.
TEST(ChatIntakeCases, AfterTheCloseNothingIsHandedOn) {
  int posted = 0;
  TChatIntake intake({[](std::string*) { return 0; }, [](uint64_t) { return false; }, [](uint64_t) { return true; },
                      [&](std::unique_ptr<TSyncEvent>) { return ++posted, true; }});
  TSIPMessageRecord record;
  ASSERT_TRUE(intake.Admit("alice", record));
  EXPECT_TRUE(intake.HandOn(MessageOf("alice", 0)));
  EXPECT_EQ(posted, 1);
  ASSERT_TRUE(intake.Admit("alice", record));
  intake.Close();
  EXPECT_FALSE(intake.HandOn(MessageOf("alice", 0)));
  EXPECT_EQ(posted, 1) << "a message handed on after the close";
  EXPECT_FALSE(intake.Admit("alice", record));
  EXPECT_EQ(record.refusal, kChatNotTaken);
}

// A message kept on disk whose hand-over to the window fails (the window
// is gone) gets no 200, though its sync succeeded: it is dropped and left
// unanswered, as every message the server did not take.
TEST(ChatIntakeCases, AMessageTheWindowCouldNotTakeIsNeverAnswered200) {
  AnswersTerminal terminal;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<uint64_t> dropped;
  TChatIntake intake({[](std::string*) { return 0; }, [](uint64_t) { return true; },
                      [&](uint64_t kept) {
                        std::lock_guard lock(mutex);
                        dropped.push_back(kept);
                        changed.notify_all();
                        return true;
                      },
                      [](std::unique_ptr<TSyncEvent>) { return false; }});
  intake.Open(&terminal);
  TSIPMessageRecord record;
  ASSERT_TRUE(intake.Admit("alice", record));
  ASSERT_TRUE(intake.AwaitSync(MessageOf("alice", 7), 11));
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return !dropped.empty(); });
  }
  // Its answer, if any, is given before Stop returns.
  intake.Stop();
  EXPECT_EQ(dropped, std::vector<uint64_t>{7});
  for (const auto& [ticket, code] : terminal.Answers()) {
    EXPECT_EQ(ticket, 11);
    EXPECT_NE(code, 200) << "a 200 for a message the window never took";
  }
}

// Two messages admitted before the close, their records on disk once their
// sync ran after it: each is let go, but only the first is withdrawn from
// the disk; the second, whose withdrawal could not follow its record there,
// would come back at the next start. It is handed to the window and
// answered 200; the first is handed on never and answered never.
TEST(ChatIntakeCases, AMessageLetGoThatStaysOnDiskIsKeptAndAnswered200) {
  AnswersTerminal terminal;
  std::mutex mutex;
  std::vector<uint64_t> posted;
  TChatIntake intake({[](std::string*) { return 0; }, [](uint64_t) { return true; },
                      [](uint64_t kept) { return kept != 8; },
                      [&](std::unique_ptr<TSyncEvent> event) {
                        std::lock_guard lock(mutex);
                        posted.push_back(event->kept);
                        return true;
                      }});
  intake.Open(&terminal);
  TSIPMessageRecord record;
  ASSERT_TRUE(intake.Admit("alice", record));
  ASSERT_TRUE(intake.Admit("bob", record));
  intake.Close();
  ASSERT_TRUE(intake.AwaitSync(MessageOf("alice", 7), 11));
  ASSERT_TRUE(intake.AwaitSync(MessageOf("bob", 8), 12));
  intake.Settle();
  const std::vector<std::pair<int, int>> settled = terminal.Answers();
  intake.Stop();
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(posted, std::vector<uint64_t>{8});
  }
  EXPECT_EQ(settled, (std::vector<std::pair<int, int>>{{11, kChatNotTaken}, {12, 200}}));
}

}  // namespace
}  // namespace TSIP::testing
