// WM_COPYDATA from another process: the request travels over the run
// folder's socket and reaches the window on its own thread. The sending side
// runs on a worker thread here; the wire is the same as between processes.
#include "platform/ui/copydata_channel.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "platform/ui/dispatcher.h"
#include "platform/ui/window.h"

namespace {

// Plays the receiving window: it copies each WM_COPYDATA request out of the message while the call
// lasts and returns a preset answer, which travels back as the sender's result.
class CopyDataWindow final : public IWindowHandler {
 public:
  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override {
    if (msg != WM_COPYDATA) return DefWindowProc(hwnd, msg, wparam, lparam);
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    const auto* bytes = static_cast<const char*>(data->lpData);
    // The range comes from cbData and not from a terminator, so zero bytes inside or at the end of
    // a request are kept.
    received.emplace_back(bytes, bytes + data->cbData);
    tags.push_back(data->dwData);
    return answer;
  }
  std::vector<std::string> received;
  std::vector<UINT_PTR> tags;
  // 0 refuses a request and sends the sender on to the next window of the title; another value
  // takes it.
  LRESULT answer = 1;
};

// Each test gets a run folder of its own through KV_RUN_DIR, so a window published elsewhere under
// the same title cannot answer its requests.
class CopyDataChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/kv-run-XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable array, and the path is
    // copied only afterwards.
    ASSERT_NE(mkdtemp(name), nullptr);
    root_ = name;
    // The run folder is named here but not made: Publish has to create it, and one test makes it
    // beforehand with the wrong mode.
    run_ = root_ + "/run";
    setenv("KV_RUN_DIR", run_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("KV_RUN_DIR");
    std::filesystem::remove_all(root_);
  }
  HWND Window(const char* title) { return CreateWindow(nullptr, title, 0, CRect(), nullptr, -1, &window_); }
  // Sends from a worker while this (the window's) thread pumps.
  template <class Fn>
  auto WhilePumping(Fn fn) {
    // The launch policy matters: a deferred call would run only in get(), on this thread, and its
    // future would never become ready for the predicate below.
    auto result = std::async(std::launch::async, fn);
    // The zero wait only polls, so messages keep flowing. The 10000 ms limit lies above the
    // longest send timeout used here, 9000 ms, so the sender gives up first and get() does not
    // hang.
    kvui::PumpUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000);
    return result.get();
  }
  // Builds the 16 bytes that open a request: 4 of magic, 8 of tag and 4 of payload size, the
  // numbers in this machine's byte order.
  static std::string Header(uint64_t tag, uint32_t size) {
    std::string out = "KVCD";
    out.append(reinterpret_cast<const char*>(&tag), 8);
    out.append(reinterpret_cast<const char*>(&size), 4);
    return out;
  }

  std::string root_, run_;
  CopyDataWindow window_;
};

TEST_F(CopyDataChannelTest, ARequestReachesThePublishedWindowAndItsAnswerComesBack) {
  HWND hwnd = Window("RemoteServer");
  kvui::TCopyDataListener listener;
  std::string error;
  ASSERT_TRUE(listener.Publish(hwnd, "RemoteServer", &error)) << error;
  struct stat info {};
  ASSERT_EQ(stat(run_.c_str(), &info), 0);
  // st_mode also holds the file type; the mask leaves only the permission bits.
  EXPECT_EQ(info.st_mode & 0777, 0700u) << "the run folder is private";

  // The explicit length keeps the zero bytes: 3 + 1 + 6 + 2 = 12. Without it the string would end
  // after "job".
  const std::string payload("job\0/a.xml\0\0", 12);
  // 7 differs from the default 1, so the check shows that the window's own result comes back and
  // not just a sign of success.
  window_.answer = 7;
  const LRESULT answer = WhilePumping([&] {
    COPYDATASTRUCT data;
    data.dwData = 42;
    data.cbData = static_cast<DWORD>(payload.size());
    data.lpData = const_cast<char*>(payload.data());
    return kvui::SendCopyDataToTitle("RemoteServer", data, 5000);
  });
  EXPECT_EQ(answer, 7);
  ASSERT_EQ(window_.received.size(), 1u);
  EXPECT_EQ(window_.received[0], payload);
  EXPECT_EQ(window_.tags[0], 42u);

  COPYDATASTRUCT nothing;
  EXPECT_EQ(kvui::SendCopyDataToTitle("OtherWindow", nothing, 1000), 0) << "no window of that title";
  listener.Stop();
  EXPECT_TRUE(kvui::PublishedSockets("RemoteServer").empty()) << "the socket goes with the listener";
  DestroyWindow(hwnd);
}

TEST_F(CopyDataChannelTest, EveryWindowOfTheTitleIsAskedUntilOneTakesTheRequest) {
  CopyDataWindow second;
  HWND first_hwnd = Window("RemoteServer");
  HWND second_hwnd = CreateWindow(nullptr, "RemoteServer", 0, CRect(), nullptr, -1, &second);
  kvui::TCopyDataListener a, b;
  ASSERT_TRUE(a.Publish(first_hwnd, "RemoteServer", nullptr));
  ASSERT_TRUE(b.Publish(second_hwnd, "RemoteServer", nullptr));
  window_.answer = 0;  // another job's server refuses
  second.answer = 1;
  const LRESULT answer = WhilePumping([&] {
    COPYDATASTRUCT data;
    data.cbData = 3;
    data.lpData = const_cast<char*>("abc");
    return kvui::SendCopyDataToTitle("RemoteServer", data, 5000);
  });
  EXPECT_EQ(answer, 1);
  // The sum is 2 when window_ is asked, refuses with 0, and second is asked after it.
  EXPECT_EQ(window_.received.size() + second.received.size(), 2u);
  a.Stop();
  b.Stop();
  DestroyWindow(first_hwnd);
  DestroyWindow(second_hwnd);
}

TEST_F(CopyDataChannelTest, TruncatedOverLongAndForeignRequestsNeverReachTheWindow) {
  HWND hwnd = Window("RemoteServer");
  kvui::TCopyDataListener listener;
  ASSERT_TRUE(listener.Publish(hwnd, "RemoteServer", nullptr));
  const std::string socket = listener.SocketPath();
  struct Case {
    const char* what;
    std::string bytes;
  };
  // Each case spoils one thing. The third sends 9 of the 16 header bytes; the fourth keeps a valid
  // tag and a size of 0, so only the magic can be the reason for the refusal.
  const std::vector<Case> cases = {
      {"cbData promises more than comes", Header(1, 100) + std::string(40, 'x')},
      {"cbData over the limit", Header(1, kvui::kMaxCopyDataBytes + 1) + std::string(64, 'x')},
      {"a header cut short", Header(1, 4).substr(0, 9)},
      {"not our magic", "KVXX" + Header(1, 0).substr(4)},
      {"nothing at all", ""},
  };
  for (const Case& c : cases) {
    const int64_t answer = WhilePumping([&] { return kvui::SendRawCopyDataRequest(socket, c.bytes.data(), c.bytes.size(), 5000); });
    // -1 means that no window answered, which differs from the 0 of a window that refuses.
    EXPECT_EQ(answer, -1) << c.what;
  }
  EXPECT_TRUE(window_.received.empty());
  EXPECT_EQ(listener.Refused(), cases.size());

  // A header with size 0 is complete by itself. The answer 1 is the window's default, and it also
  // shows that the listener still serves after five refusals.
  const std::string empty = Header(5, 0);
  EXPECT_EQ(WhilePumping([&] { return kvui::SendRawCopyDataRequest(socket, empty.data(), empty.size(), 5000); }), 1)
      << "an empty request is still a request";
  listener.Stop();
  DestroyWindow(hwnd);
}

TEST_F(CopyDataChannelTest, ARunFolderOpenToOthersIsRefused) {
  ASSERT_EQ(mkdir(run_.c_str(), 0777), 0);
  // The umask can take bits from mkdir's mode, so chmod sets it exactly. 0755 & 0077 = 0055 is
  // what others may do, and it must be 0.
  ASSERT_EQ(chmod(run_.c_str(), 0755), 0);
  std::string error;
  EXPECT_FALSE(kvui::CopyDataRunFolder(nullptr, &error));
  EXPECT_NE(error.find("is open to other users (mode 0755); it needs mode 0700"), std::string::npos) << error;
  HWND hwnd = Window("RemoteServer");
  kvui::TCopyDataListener listener;
  EXPECT_FALSE(listener.Publish(hwnd, "RemoteServer", &error));
  DestroyWindow(hwnd);
}

TEST_F(CopyDataChannelTest, StoppingWhileARequestWaitsForTheWindowAnswersIt) {
  HWND hwnd = Window("RemoteServer");
  kvui::TCopyDataListener listener;
  ASSERT_TRUE(listener.Publish(hwnd, "RemoteServer", nullptr));
  auto sent = std::async(std::launch::async, [&] {
    COPYDATASTRUCT data;
    data.cbData = 1;
    data.lpData = const_cast<char*>("x");
    return kvui::SendCopyDataToTitle("RemoteServer", data, 5000);
  });
  // Wait until the request is with the listener, then stop without pumping.
  for (int i = 0; i < 5000 && listener.Delivered() == 0; ++i) usleep(1000);
  // This is the window's thread and nothing pumps it, so the waiting request has to reach the
  // window within Stop for the sender to get its 1 instead of a timeout.
  listener.Stop();
  EXPECT_EQ(sent.get(), 1);
  EXPECT_EQ(window_.received.size(), 1u);
  DestroyWindow(hwnd);
}

// A sender of the same user that writes its request a byte at a time, each
// byte well within any wait for one read, holds the one listener only until
// its request is 5 s old: the next sender is then served, and the trickled
// request never reaches the window.
TEST_F(CopyDataChannelTest, ATricklingSenderIsCutOffWhenItsRequestIsFiveSecondsOld) {
  HWND hwnd = Window("RemoteServer");
  kvui::TCopyDataListener listener;
  ASSERT_TRUE(listener.Publish(hwnd, "RemoteServer", nullptr));
  // Ends the trickler's loop should the listener never cut it off; without it the get() below
  // could wait forever.
  std::atomic<bool> done{false};
  auto trickler = std::async(std::launch::async, [&] {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, listener.SocketPath().c_str(), sizeof address.sun_path - 1);
    // A failed connect gives -1.0, which fails the lower bound on the held time below. It is a
    // double because both returns of the lambda must have one type.
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return -1.0;
    const auto start = std::chrono::steady_clock::now();
    // 100 bytes promised, one sent every 250 ms: 25 s for the whole.
    const std::string header = Header(9, 100);
    // Once the listener has closed the connection, a plain send would raise SIGPIPE and end the
    // test process. With MSG_NOSIGNAL it returns -1 and the loop stops.
    bool open = send(fd, header.data(), header.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(header.size());
    while (open && !done) {
      usleep(250 * 1000);
      open = send(fd, "x", 1, MSG_NOSIGNAL) == 1;
    }
    close(fd);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  });
  // With this head start about 5 - 0.3 = 4.7 s of the trickler's time are left for the second
  // sender to wait.
  usleep(300 * 1000);  // the trickler is the one being served

  const auto start = std::chrono::steady_clock::now();
  const LRESULT answer = WhilePumping([&] {
    COPYDATASTRUCT data;
    data.cbData = 3;
    data.lpData = const_cast<char*>("abc");
    // The 9000 ms outlast the 5 s cut-off, so this sender waits for its turn instead of timing
    // out.
    return kvui::SendCopyDataToTitle("RemoteServer", data, 9000);
  });
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  done = true;
  const double held = trickler.get();
  EXPECT_EQ(answer, 1) << "answered after " << waited << " s";
  EXPECT_LT(waited, 8.0);
  // The bounds leave room around 5 s: the trickler notices the cut only at its next send, up to
  // 250 ms later, and 8 s is still far from the 25 s its whole request would take.
  EXPECT_GE(held, 4.5) << "the trickler was cut off before its deadline";
  EXPECT_LT(held, 8.0) << "the trickler's connection stayed open";
  EXPECT_EQ(window_.received, std::vector<std::string>{"abc"});
  EXPECT_EQ(listener.Refused(), 1u);
  listener.Stop();
  DestroyWindow(hwnd);
}

}  // namespace
