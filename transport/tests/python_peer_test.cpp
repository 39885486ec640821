// A peer written apart from this code, in Python from the protocol's
// description, logs in to our server terminal, chats and says BYE, dropping
// a datagram on the way; its transcript must match the recorded one byte
// for byte.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "transport/terminal/tests/terminal_pair.h"

namespace TSIP::testing {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The system's interpreter first: a version-manager shim on the path may
// take seconds to start.
std::string Python() { return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

bool HavePython() { return std::system((Python() + " -c 'import hashlib, socket' >/dev/null 2>&1").c_str()) == 0; }

TEST(PythonPeer, LogsInChatsAndSaysByeWithALost401) {
  if (!HavePython()) GTEST_SKIP() << "python3 is not installed: the outside peer cannot run";
  RecordingNotify notify;
  notify.passwords["alice"] = "secret";
  TSIPTerminalCreation creation;
  creation.localUri = "sip:job@127.0.0.1:0";
  creation.bindAddress = "127.0.0.1";
  ISIPTerminal* server = CreateSIPTerminal(creation);
  ASSERT_TRUE(server);
  server->SetNotify(&notify);

  const std::string transcript =
      (std::filesystem::temp_directory_path() / ("kv-peer-" + std::to_string(::getpid()) + ".txt")).string();
  const std::string command = Python() + " " KV_SOURCE_DIR "/tools/sip-peer/sip_peer.py --port " +
                              std::to_string(server->LocalPort()) + " --drop 401 --transcript " + transcript;
  const int status = std::system(command.c_str());
  server->SetNotify(nullptr);
  server->GetCounts(nullptr, nullptr);
  server->Release();

  const std::string got = ReadAll(transcript);
  std::filesystem::remove(transcript);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << got;
  const std::string expected = KV_SOURCE_DIR "/transport/tests/data/python_peer_login_chat.txt";
  // KV_RECORD_TRANSCRIPTS=1 writes a new reference after a deliberate change
  // of the wire format; review its diff before keeping it.
  if (std::getenv("KV_RECORD_TRANSCRIPTS") != nullptr) std::ofstream(expected, std::ios::binary) << got;
  EXPECT_EQ(got, ReadAll(expected));
  const Event* chat = notify.Last(kEventMessage);
  ASSERT_TRUE(chat);
  EXPECT_EQ(chat->text, "hello from the peer");
  EXPECT_EQ(chat->sender, "alice");
  EXPECT_EQ(notify.Count(kEventConfirmed), 1);
  ASSERT_TRUE(notify.Last(kEventEnded));
  EXPECT_EQ(notify.Last(kEventEnded)->extra, kEndBye);
}

}  // namespace
}  // namespace TSIP::testing
