#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <thread>
#include <vector>

#include "platform/process/child_process.h"
#include "platform/process/datagram_channel.h"
#include "platform/process/tests/process_test_support.h"

namespace kv::process {
namespace {

using namespace std::chrono_literals;
using testing::TempFolder;

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

struct Bound {
  TempFolder folder;
  DatagramChannel channel;
  DatagramSender sender;
  Bound() {
    std::string error;
    EXPECT_TRUE(channel.Bind(folder / "Shell1A2F", &error)) << error;
    EXPECT_TRUE(sender.Connect(folder / "Shell1A2F", &error)) << error;
  }
  void Send(const std::string& text) {
    std::string error;
    EXPECT_TRUE(sender.Send(text.data(), text.size(), &error)) << error;
  }
};

std::string ReadText(DatagramChannel& channel, size_t capacity = 240) {
  std::vector<char> buffer(capacity);
  const DatagramChannel::ReadResult got = channel.Read(buffer.data(), buffer.size());
  EXPECT_EQ(got.status, DatagramChannel::ReadResult::kRead);
  return std::string(buffer.data(), got.status == DatagramChannel::ReadResult::kRead ? got.size : 0);
}

TEST(DatagramChannel, KeepsOrderSizesAndCount) {
  Bound b;
  EXPECT_EQ(b.channel.NextMessageSize(), 0u);
  EXPECT_EQ(b.channel.WaitingCount(), 0u);
  b.Send("first");
  b.Send(std::string(240, 'x'));
  b.Send("3");
  EXPECT_EQ(b.channel.NextMessageSize(), 5u);
  EXPECT_EQ(b.channel.WaitingCount(), 3u);
  EXPECT_EQ(ReadText(b.channel), "first");
  EXPECT_EQ(b.channel.WaitingCount(), 2u);
  EXPECT_EQ(b.channel.NextMessageSize(), 240u);
  EXPECT_EQ(ReadText(b.channel), std::string(240, 'x'));
  b.Send("later");
  EXPECT_EQ(b.channel.WaitingCount(), 2u);
  EXPECT_EQ(ReadText(b.channel), "3");
  EXPECT_EQ(ReadText(b.channel), "later");
  EXPECT_EQ(b.channel.NextMessageSize(), 0u);
  char byte;
  EXPECT_EQ(b.channel.Read(&byte, 1).status, DatagramChannel::ReadResult::kNone);
}

TEST(DatagramChannel, DropsAMessageLongerThanTheBufferWithoutOverrunningIt) {
  Bound b;
  b.Send(std::string(241, 'L'));
  b.Send("next");
  struct {
    char record[240];
    char guard[16];
  } target;
  std::memset(&target, 0, sizeof target);
  const DatagramChannel::ReadResult dropped = b.channel.Read(target.record, sizeof target.record);
  EXPECT_EQ(dropped.status, DatagramChannel::ReadResult::kDropped);
  EXPECT_EQ(dropped.size, 241u);
  EXPECT_EQ(target.record[0], 0);
  EXPECT_EQ(std::string(target.guard, sizeof target.guard), std::string(16, '\0'));
  EXPECT_EQ(ReadText(b.channel), "next");
}

TEST(DatagramChannel, WaitingForAMessageEndsWhenOneComes) {
  Bound b;
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_FALSE(b.channel.WaitForMessage(30ms));
  EXPECT_GE(std::chrono::steady_clock::now() - begin, 30ms);
  std::thread late([&] {
    std::this_thread::sleep_for(20ms);
    b.Send("late");
  });
  EXPECT_TRUE(b.channel.WaitForMessage(5000ms));
  late.join();
  EXPECT_EQ(ReadText(b.channel), "late");
}

TEST(DatagramChannel, AnEmptyMessageHidesNothingBehindIt) {
  Bound b;
  b.Send("");
  b.Send("after");
  EXPECT_EQ(b.channel.NextMessageSize(), 5u);
  EXPECT_EQ(b.channel.WaitingCount(), 1u);
  EXPECT_EQ(ReadText(b.channel), "after");
}

// The session's loop: read while messages wait, look at the program when
// none does, and stop only when it has ended and nothing is left.
TEST(DatagramChannel, LosesNothingOfManyMessagesFromAnotherProcess) {
  TempFolder folder;
  DatagramChannel channel;
  std::string error;
  ASSERT_TRUE(channel.Bind(folder / "ShellBEEF", &error)) << error;
  constexpr uint32_t kCount = 5000;
  ChildProcess sender;
  SpawnOptions options;
  options.argv = {KV_CHANNEL_SENDER, folder / "ShellBEEF", std::to_string(kCount), "240"};
  ASSERT_TRUE(sender.Start(options, &error)) << error;
  uint32_t expected = 0;
  bool running = true;
  uint8_t record[240];
  while (true) {
    if (channel.WaitingCount() == 0) {
      if (!running) break;
      if (sender.HasExited())
        running = false;
      else
        channel.WaitForMessage(10ms);
      continue;
    }
    ASSERT_EQ(channel.NextMessageSize(), 240u);
    ASSERT_EQ(channel.Read(record, sizeof record).status, DatagramChannel::ReadResult::kRead);
    uint32_t index;
    std::memcpy(&index, record, sizeof index);
    ASSERT_EQ(index, expected);
    ++expected;
  }
  EXPECT_EQ(expected, kCount);
  EXPECT_EQ(sender.exit_code(), 0);
}

TEST(DatagramChannel, RemovesItsSocketFileWhenClosed) {
  TempFolder folder;
  const std::string path = folder / "Shell0001";
  {
    DatagramChannel channel;
    ASSERT_TRUE(channel.Bind(path, nullptr));
    EXPECT_TRUE(Exists(path));
    DatagramChannel moved = std::move(channel);
    EXPECT_FALSE(channel.is_open());
    EXPECT_TRUE(Exists(path));
  }
  EXPECT_FALSE(Exists(path));
  DatagramChannel again;
  ASSERT_TRUE(again.Bind(path, nullptr));
  again.Close();
  EXPECT_FALSE(Exists(path));
}

TEST(DatagramChannel, RefusesAPathThatIsTaken) {
  TempFolder folder;
  DatagramChannel first, second;
  std::string error;
  ASSERT_TRUE(first.Bind(folder / "Shell0002", &error));
  EXPECT_FALSE(second.Bind(folder / "Shell0002", &error));
  EXPECT_NE(error.find("exists already"), std::string::npos) << error;
  // The first channel keeps its file.
  EXPECT_TRUE(Exists(folder / "Shell0002"));
}

TEST(DatagramChannel, RefusesAFolderOthersCanReach) {
  TempFolder folder;
  ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
  DatagramChannel channel;
  std::string error;
  EXPECT_FALSE(channel.Bind(folder / "Shell0003", &error));
  EXPECT_NE(error.find("(mode 0755)"), std::string::npos) << error;
  EXPECT_NE(error.find("0700"), std::string::npos) << error;
}

// Socket addresses hold 107 bytes of path: a run folder under a long
// temporary folder fails with a sentence that says so, never with a cut
// path that binds somewhere else.
TEST(DatagramChannel, APathLongerThanASocketAddressHoldsFailsClearly) {
  TempFolder outer;
  std::string long_tmp = outer.path();
  while (long_tmp.size() < 100) {
    long_tmp += "/a-rather-long-folder-name";
    ASSERT_EQ(::mkdir(long_tmp.c_str(), 0700), 0);
  }
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old != nullptr ? old : "";
  ::setenv("TMPDIR", long_tmp.c_str(), 1);
  TempFolder run;  // as a session makes its run folder
  old != nullptr ? ::setenv("TMPDIR", saved.c_str(), 1) : ::unsetenv("TMPDIR");

  const std::string path = run / "Shell1A2F";
  ASSERT_GT(path.size(), kMaxSocketPathLength);
  DatagramChannel channel;
  std::string error;
  EXPECT_FALSE(channel.Bind(path, &error));
  EXPECT_EQ(error, "the socket path " + path + " is " + std::to_string(path.size()) +
                       " bytes long; a socket address holds at most 107 (choose a shorter temporary folder, "
                       "e.g. TMPDIR=/tmp)");
  EXPECT_FALSE(Exists(path));
  DatagramSender sender;
  EXPECT_FALSE(sender.Connect(path, &error));
  EXPECT_NE(error.find("at most 107"), std::string::npos);
}

TEST(DatagramChannel, APathOfExactly107BytesWorks) {
  TempFolder folder;
  const std::string path = folder / std::string(kMaxSocketPathLength - folder.path().size() - 1, 's');
  ASSERT_EQ(path.size(), kMaxSocketPathLength);
  DatagramChannel channel;
  DatagramSender sender;
  std::string error;
  ASSERT_TRUE(channel.Bind(path, &error)) << error;
  ASSERT_TRUE(sender.Connect(path, &error)) << error;
  ASSERT_TRUE(sender.Send("x", 1, &error)) << error;
  EXPECT_EQ(ReadText(channel), "x");
}

TEST(DatagramSender, FailsWhenNobodyListens) {
  TempFolder folder;
  DatagramSender sender;
  std::string error;
  EXPECT_FALSE(sender.Connect(folder / "Shell0004", &error));
  EXPECT_NE(error.find("no channel is bound at " + (folder / "Shell0004")), std::string::npos) << error;
  EXPECT_FALSE(sender.Send("x", 1, &error));

  DatagramChannel channel;
  ASSERT_TRUE(channel.Bind(folder / "Shell0004", &error));
  ASSERT_TRUE(sender.Connect(folder / "Shell0004", &error)) << error;
  channel.Close();
  EXPECT_FALSE(sender.Send("x", 1, &error));
  EXPECT_NE(error.find("cannot send a message of 1 bytes"), std::string::npos) << error;
}

}  // namespace
}  // namespace kv::process
