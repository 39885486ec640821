// The remote client's chat at its edges, against a transport-level remote
// server on loopback: no text holding a NUL leaves it, and a message the
// client answered while its window was busy is shown once, whatever became
// of the connection meanwhile.
#include "collaboration/client/tests/remote_client_fixture.h"
#include "platform/ui/messages.h"
#include "transport/message/text_functions.h"

namespace {

// The messages of the model whose text is `text`.
std::vector<ComPtr<IPropertyObject>> MessagesWithText(const std::string& text) {
  std::vector<ComPtr<IPropertyObject>> found;
  ComPtr<IPropertyObjectSet> messages;
  if (GetMessages(&messages) != S_OK || !messages) return found;
  for (uint32_t i = 0; i < messages->count(); ++i) {
    ComPtr<IPropertyObject> message;
    if (messages->get_at(i, &message) == S_OK && message && ReadMessage(message.Get()).text == text)
      found.push_back(message);
  }
  return found;
}

// No NUL character (U+0000) ever leaves a client, whatever the script: a
// text that holds one is refused where it is written, in words, before
// anything goes; a text the message model holds is what goes and what
// arrives (the model keeps texts as C strings: a NUL a conversation's text
// held ends it there, and the client sends the rest as the history shows
// it). The messages around it go.
TEST_F(RemoteClientTest, NoChatTextHoldingANulLeavesTheClient) {
  StartServer();
  ASSERT_TRUE(LogIn());
  ASSERT_TRUE(PumpUntil([&] { return server_->UserStatus("alice") == 1; }));
  const std::string why =
      "it holds a NUL character (U+0000), which no chat message may hold; without it the message goes";
  const std::vector<std::string> written = {
      std::string("nul-1 abc\0def", 13),
      std::string("nul-2 \0hidden", 13),
      std::string("\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\0\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1", 17),  // Greek
      std::string("\xE6\xB5\x8B\xE9\x87\x8F\0 \xE0\xB8\xAB\xE0\xB8\xA1", 14),              // Chinese, Thai
      "control abc",
  };
  std::vector<std::string> went;
  for (const std::string& text : written) {
    SCOPED_TRACE(text.substr(0, text.find('\0')));
    ComPtr<IPropertyObject> message;
    ASSERT_EQ(AddOutgoingMessage("bob", "alice", text, &message), S_OK);
    const std::string held = ReadMessage(message.Get()).text;
    if (TSIP::HasNulCharacter(held)) {
      EXPECT_EQ(NotSentReason(message.Get()), why);
      EXPECT_TRUE(Logged("Message to bob not sent: " + why, kLogError));
      continue;
    }
    EXPECT_EQ(held, text.substr(0, text.find('\0')));
    if (held.empty()) continue;
    ASSERT_TRUE(PumpUntil([&] { return ReadMessage(message.Get()).sended; })) << held;
    went.push_back(held);
  }
  std::vector<std::string> arrived;
  for (const auto* call : server_->Of("text")) arrived.push_back(call->c);
  EXPECT_EQ(arrived, went);
  for (const std::string& text : arrived) EXPECT_FALSE(TSIP::HasNulCharacter(text));
}

// A relayed message the client's terminal answered 200 while its window was
// busy elsewhere waits in the window's queue; the client stopped before the
// window got to it (its dialog and terminal gone) still shows it, once: the
// server counts it delivered and never sends it again.
TEST_F(RemoteClientTest, AMessageAnsweredWhileTheWindowWasBusyIsShownOnceAfterTheClientStops) {
  StartServer();
  ASSERT_TRUE(LogIn());
  ASSERT_TRUE(PumpUntil([&] { return server_->UserStatus("alice") == 1; }));
  const std::string text = "Gr\xC3\xBC\xC3\x9F" "e while the window is busy";
  server_->QueueTextMessage("alice", "bob", text);
  // The terminals alone, the window never pumped: the client's terminal
  // hands the relay to the window's queue and answers it 200 in one pass.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (Window()->SyncWindow().Waiting(TSIP::kSyncTextMessage) == 0 && std::chrono::steady_clock::now() < deadline) {
    server_->ServerTerminal()->RunLoopPass();
    Window()->ClientTerminal()->RunLoopPass();
    std::this_thread::yield();
  }
  ASSERT_EQ(Window()->SyncWindow().Waiting(TSIP::kSyncTextMessage), 1u) << "the message waits for the window";
  EXPECT_TRUE(MessagesWithText(text).empty());

  Window()->StopClient();
  EXPECT_EQ(Window()->ClientTerminal(), nullptr);
  kvui::Pump();
  const auto shown = MessagesWithText(text);
  ASSERT_EQ(shown.size(), 1u) << "the message answered 200 is shown once";
  EXPECT_EQ(ReadMessage(shown[0].Get()).from, "bob");
  EXPECT_EQ(ReadMessage(shown[0].Get()).direction, kMessageIncoming);
  // The server took the answer as delivery: nothing is sent again.
  ASSERT_TRUE(PumpUntil([&] { return server_->Of("delivered").size() == 1; }));
  kvui::Pump();
  EXPECT_EQ(MessagesWithText(text).size(), 1u);
}

}  // namespace

namespace {

// A text of `count` letters as a reader sees them, after `lead` Latin
// ones: Greek alphas each with two combining marks (an acute and a
// diaeresis, as a keyboard that types them decomposed writes them), every
// tenth a Latin letter. A cut between characters rather than letters would
// fall inside an alpha at least once in any three leads.
std::string AccentedGreek(int count, int lead = 0) {
  std::string text(static_cast<size_t>(lead), 'x');
  for (int i = 0; i < count; ++i) {
    text += i % 10 == 9 ? std::string(1, static_cast<char>('a' + i / 10 % 26)) : "\xCE\xB1\xCC\x81\xCC\x88";
  }
  return text;
}

// Whether a text begins with a combining mark (U+0301, U+0308), torn from
// the letter before it.
bool BeginsWithAMark(const std::string& text) {
  return text.rfind("\xCC\x81", 0) == 0 || text.rfind("\xCC\x88", 0) == 0;
}

}  // namespace

// A message longer than one datagram carries goes in pieces, one after
// another, each between letters as a reader sees them (never between a
// letter and its accent); it is marked sent once the last is answered. A
// second one whose connection ends after two of its pieces went is marked
// not sent, and its words say how many parts went.
TEST_F(RemoteClientTest, ALongMessageGoesInPiecesAndOneCutShortSaysHowManyWent) {
  StartServer();
  ASSERT_TRUE(LogIn());
  ASSERT_TRUE(PumpUntil([&] { return server_->UserStatus("alice") == 1; }));
  for (int lead = 0; lead < 3; ++lead) {
    SCOPED_TRACE("lead " + std::to_string(lead));
    const std::string whole = AccentedGreek(500, lead);
    const size_t before = server_->Of("text").size();
    ComPtr<IPropertyObject> message;
    ASSERT_EQ(AddOutgoingMessage("bob", "alice", whole, &message), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return ReadMessage(message.Get()).sended; }));
    std::string joined;
    const auto pieces = server_->Of("text");
    ASSERT_GE(pieces.size(), before + 3);
    for (size_t i = before; i < pieces.size(); ++i) {
      EXPECT_EQ(pieces[i]->b, "bob");
      EXPECT_FALSE(BeginsWithAMark(pieces[i]->c)) << pieces[i]->c.substr(0, 12);
      joined += pieces[i]->c;
    }
    EXPECT_EQ(joined, whole);
  }

  // The second: once the server took two of its pieces, alice loses her
  // right and her dialog ends (BYE) with the third on its way.
  const std::string cut = AccentedGreek(700);
  ComPtr<IPropertyObject> second;
  const size_t before = server_->Of("text").size();
  ASSERT_EQ(AddOutgoingMessage("bob", "alice", cut, &second), S_OK);
  ASSERT_TRUE(PumpUntil([&] { return server_->Of("text").size() == before + 2; }));
  server_->RemoveUser("alice");
  ASSERT_TRUE(PumpUntil([&] { return !std::string(NotSentReason(second.Get())).empty(); }));
  const std::string why = NotSentReason(second.Get());
  EXPECT_EQ(why.rfind("2 of ", 0), 0u) << why;
  EXPECT_NE(why.find(" parts went"), std::string::npos) << why;
  EXPECT_FALSE(ReadMessage(second.Get()).sended);
  bool logged = false;
  for (const TLogLine& line : ClientLog())
    logged |= line.kind == kLogError && std::string(line.text).find("Message to bob") == 0 &&
              std::string(line.text).find(why) != std::string::npos;
  EXPECT_TRUE(logged) << why;
}
