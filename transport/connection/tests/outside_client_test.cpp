// A server connection judged by a client written apart from this code: the
// Python peer of tools/sip-peer logs in, forges headers, answers what the
// server sends it, waits for what the server does to it and reports what
// arrived.
#include "platform/com/guid_text.h"
#include "transport/connection/tests/outside_client_fixture.h"

namespace TSIP::testing {
namespace {

TEST_F(OutsideClient, AForgedFromHeaderDoesNotNameTheSender) {
  StartPeer("alice", "secret", {"login", "message bob carol pay carol", "bye"});
  ASSERT_EQ(FinishPeer(), 0) << Report();
  ASSERT_TRUE(PumpUntil([&] { return !server_->Of("text").empty(); }));
  const Call* text = server_->Of("text")[0];
  EXPECT_EQ(text->a, "alice");  // the login, not "carol"
  EXPECT_EQ(text->b, "bob");
  EXPECT_EQ(text->c, "pay carol");
}

TEST_F(OutsideClient, AMessageTheServerQueuesIsTakenAndAcknowledgedByThePeer) {
  StartPeer("alice", "secret", {"login", "await-message 20", "idle 1", "bye"});
  ASSERT_TRUE(PumpUntil([&] { return server_->UserStatus("alice") == 1; }));
  const int32_t id = server_->QueueTextMessage("alice", "bob", "survey done");
  // The peer's 200 reaches the MESSAGE's transaction: delivered, no resend.
  ASSERT_TRUE(PumpUntil([&] { return !server_->Of("delivered").empty(); }));
  EXPECT_EQ(server_->Of("delivered")[0]->code, id);
  EXPECT_EQ(server_->QueuedFor("alice"), 0u);
  ASSERT_EQ(FinishPeer(), 0) << Report();
  EXPECT_NE(Report().find("message bob alice survey done\n"), std::string::npos) << Report();
  EXPECT_EQ(server_->Of("delivered").size(), 1u);
}

TEST_F(OutsideClient, UnknownUsersAndWrongPasswordsAreRefused) {
  const struct {
    const char* user;
    const char* password;
    const char* code;
  } cases[] = {{"mallory", "secret", "404"}, {"alice", "wrong", "403"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    StartPeer(c.user, c.password, {std::string("login-refused ") + c.code});
    EXPECT_EQ(FinishPeer(), 0) << Report();
    EXPECT_EQ(Report(), std::string("refused ") + c.code + "\n");
  }
  EXPECT_EQ(server_->UserStatus("alice"), 0);
}

TEST_F(OutsideClient, ARemovedUserIsSentBye) {
  StartPeer("alice", "secret", {"login", "await-bye 20"});
  ASSERT_TRUE(PumpUntil([&] { return server_->UserStatus("alice") == 1; }));
  server_->RemoveUser("alice");
  ASSERT_EQ(FinishPeer(), 0) << Report();
  EXPECT_NE(Report().find("bye\n"), std::string::npos) << Report();
}

TEST_F(OutsideClient, APeerThatTakesNoFilesLeavesTheServersTransferFailed) {
  StartPeer("alice", "secret", {"login", "idle 1", "bye"});
  ASSERT_TRUE(PumpUntil([&] { return server_->UserStatus("alice") == 1; }));
  const fs::path file = fs::temp_directory_path() / ("kv-outside-file-" + std::to_string(::getpid()));
  std::ofstream(file) << "survey";
  const GUID id = server_->SendFileTo("alice", file.string(), "plan");
  ASSERT_NE(id, GUID_NULL);
  std::string status;
  int percent = 0;
  ASSERT_TRUE(PumpUntil([&] {
    server_->GetFileTransferState(id, &status, &percent);
    return status != "In Progress...";
  }));
  EXPECT_EQ(status, "Failed");
  ASSERT_EQ(FinishPeer(), 0) << Report();
  fs::remove(file);
  // The offer named the server's file port; the peer simply never used it.
  const std::string offer = "notify SendFile guid=" + kv::GuidToText(id) + " filename=" + file.filename().string() +
                            " size=6 comments=plan port=" + std::to_string(server_->ServerTerminal()->FilePort());
  EXPECT_NE(Report().find(offer), std::string::npos) << Report();
}

}  // namespace
}  // namespace TSIP::testing
