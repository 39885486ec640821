// The terminal's transaction table and dialog tag index answer as a walk
// over every transaction or dialog in creation order would.
#include <gtest/gtest.h>

#include <cstring>

#include "transport/terminal/terminal_impl.h"

namespace TSIP {
namespace {

// The text goes through the real parser, so the Call-ID and branch reach the table as they would
// from a datagram. Only method, Call-ID and branch vary between calls.
ComPtr<TSIPMessage> Request(const char* method, const char* callId, const char* branch) {
  const std::string text = std::string(method) + " sip:job@127.0.0.1 SIP/2.0\r\n"
                           "Via: SIP/2.0/UDP 127.0.0.1:5061;branch=" + branch + "\r\n"
                           "From: <sip:alice@127.0.0.1>;tag=a\r\nTo: <sip:job@127.0.0.1>\r\n"
                           "Call-ID: " + callId + "\r\nCSeq: 1 " + method + "\r\nContent-Length: 0\r\n\r\n";
  return TSIPMessage::FromDatagram(text.data(), text.size());
}

// With a null terminal and dialog it can be looked up, scheduled and terminated, but not fed an
// event that sends. Kind 3 starts it in state 15, and Terminate moves it to 19.
std::unique_ptr<TSIPTransaction> Transaction(const char* method, const char* callId, const char* branch) {
  ComPtr<TSIPMessage> request = Request(method, callId, branch);
  return std::make_unique<TSIPTransaction>(nullptr, nullptr, 3, request.Get());
}

TEST(TransactionTable, MatchesByCallIdAndBranchIgnoringCaseAndPrefersTheOldest) {
  TTransactionTable table;
  // Add takes ownership; the raw pointers serve to tell which transaction a lookup found.
  TSIPTransaction* older = table.Add(Transaction("MESSAGE", "AbC@host", "z9hG4bKone"));
  TSIPTransaction* newer = table.Add(Transaction("MESSAGE", "abc@HOST", "z9hG4bKONE"));
  TSIPTransaction* other = table.Add(Transaction("NOTIFY", "abc@host", "z9hG4bKtwo"));
  // It differs from both older and newer in letter case alone, so either would fit and age has to
  // decide.
  ComPtr<TSIPMessage> probe = Request("MESSAGE", "ABC@host", "Z9HG4BKone");
  EXPECT_EQ(table.Match(*probe), older);
  // A MESSAGE finds the NOTIFY transaction: Match goes by Call-ID and branch, not by method.
  EXPECT_EQ(table.Match(*Request("MESSAGE", "abc@host", "z9hG4bKtwo")), other);
  EXPECT_EQ(table.Match(*Request("MESSAGE", "abc@host", "z9hG4bKthree")), nullptr);
  table.Remove(older);
  // Removing one of two transactions with equal keys must leave the other findable.
  EXPECT_EQ(table.Match(*probe), newer);
  EXPECT_EQ(table.Size(), 2u);

  EXPECT_EQ(table.FindLive("message", "ABC@HOST"), newer);
  // Terminate only sets the state and tells the table nothing, so FindLive has to check the state
  // at each lookup.
  newer->Terminate();
  EXPECT_EQ(table.FindLive("MESSAGE", "abc@host"), nullptr);
  EXPECT_EQ(table.FindLive("NOTIFY", "abc@host"), other);
}

TEST(TransactionTable, HandsOutEachDueTransactionOnceEarliestFirst) {
  TTransactionTable table;
  TSIPTransaction* a = table.Add(Transaction("MESSAGE", "1@h", "z9hG4bKa"));
  TSIPTransaction* b = table.Add(Transaction("MESSAGE", "2@h", "z9hG4bKb"));
  TSIPTransaction* c = table.Add(Transaction("MESSAGE", "3@h", "z9hG4bKc"));
  TSIPTransaction* gone = table.Add(Transaction("MESSAGE", "4@h", "z9hG4bKd"));
  table.Schedule(a, 100);
  table.Schedule(b, 50);
  table.Schedule(c, 200);
  table.Schedule(gone, 10);
  table.Schedule(a, 30);   // earlier: wins
  table.Schedule(a, 500);  // later: the earlier time stands
  table.Remove(gone);

  // By 99, a is due at 30 and b at 50; c waits for 200, and the removed one, due at 10, must not
  // appear.
  EXPECT_EQ(table.TakeDue(99), (std::vector<TSIPTransaction*>{a, b}));
  EXPECT_TRUE(table.TakeDue(150).empty());  // a's old time at 100 is stale
  table.Schedule(b, 160);
  // Once handed out, b could be scheduled again. The 500 asked for a has passed too, yet a is
  // absent: the later time was dropped, not queued.
  EXPECT_EQ(table.TakeDue(1000), (std::vector<TSIPTransaction*>{b, c}));
  EXPECT_TRUE(table.TakeDue(5000).empty());
}

TEST(DialogTagIndex, FindsTheOldestDialogOfATagAndFollowsRemoteTagChanges) {
  TSIPTerminalCreation creation;
  creation.localUri = "sip:job@127.0.0.1:0";
  creation.bindAddress = "127.0.0.1";
  creation.loopThread = false;
  auto terminal = ComPtr<ISIPTerminal>::Adopt(CreateSIPTerminal(creation));
  ASSERT_TRUE(terminal);
  auto* owner = static_cast<TSIPTerminal*>(terminal.Get());
  // Declared after the terminal, the dialogs are released before it.
  auto first = ComPtr<TSIPDialog>::Adopt(new TSIPDialog(owner, kRoleInvited));
  auto second = ComPtr<TSIPDialog>::Adopt(new TSIPDialog(owner, kRoleInvited));
  first->remoteTag = second->remoteTag = "peer";
  first->link_ = second->link_ = std::make_shared<TTerminalLink>();  // not the terminal's own list

  TDialogTagIndex index;
  index.Add(first.Get());
  index.Add(second.Get());
  EXPECT_EQ(index.ByRemoteTag("peer"), first.Get());
  EXPECT_EQ(index.ByLocalTag(second->localTag), second.Get());
  EXPECT_EQ(index.ByLocalTag("nobody"), nullptr);

  const std::string before = first->remoteTag;
  first->remoteTag = "moved";
  // The field already holds the new tag, so the old one is passed along to find the entry to move.
  index.RemoteTagChanged(first.Get(), before);
  EXPECT_EQ(index.ByRemoteTag("peer"), second.Get());
  EXPECT_EQ(index.ByRemoteTag("moved"), first.Get());

  index.Remove(second.Get());
  // With first moved away, second was the last dialog under this tag.
  EXPECT_EQ(index.ByRemoteTag("peer"), nullptr);
  EXPECT_EQ(index.ByLocalTag(second->localTag), nullptr);
  index.Clear();
  EXPECT_EQ(index.ByRemoteTag("moved"), nullptr);
}

}  // namespace
}  // namespace TSIP
