// The file port asks the terminal's notify for a password on its listener's
// thread, outside any loop pass. Its owner (a server window) detaches the
// notify before it is destroyed, as it does the loop's deliveries: a lookup
// that is inside the notify then must be over before the detaching returns.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "transport/files/tests/raw_peer.h"
#include "transport/terminal/terminal_impl.h"
#include "transport/terminal/tests/terminal_pair.h"

namespace TSIP::testing {
namespace {

// A notify whose password lookup waits inside it until the test lets it go.
class HeldLookupNotify final : public RecordingNotify {
 public:
  HeldLookupNotify(std::atomic<bool>& inside, std::atomic<bool>& released)
      : inside_(inside), released_(released) {}
  int GetUserPassword(const char* user, char* password) override {
    inside_ = true;
    inside_.notify_all();
    released_.wait(false);
    // Reads this notify's table after the wait.
    return RecordingNotify::GetUserPassword(user, password);
  }

 private:
  std::atomic<bool>& inside_;
  std::atomic<bool>& released_;
};

TEST(NotifyDetach, AFilePortPasswordLookupInsideTheNotifyIsOverBeforeItsOwnerGoes) {
  std::atomic<bool> inside{false}, released{false}, ownerGone{false};
  auto notify = std::make_unique<HeldLookupNotify>(inside, released);
  notify->passwords["alice"] = "secret";
  TSIPTerminalCreation creation;
  creation.localUri = "sip:job@127.0.0.1:0";
  creation.bindAddress = "127.0.0.1";
  creation.options = {{"FilePort", "0"}};
  ISIPTerminal* server = CreateSIPTerminal(creation);
  ASSERT_TRUE(server);
  server->SetNotify(notify.get());

  // A peer on the file port sends its password: the lookup is inside.
  RawPeer peer(server->FilePort());
  ASSERT_TRUE(peer.Connected());
  peer.Send("Login alice\n");
  ASSERT_EQ(peer.ReadLine().rfind("210 ", 0), 0u);
  peer.Send("Password 00000000000000000000000000000000\n");
  inside.wait(false);

  // The owner ends as a server window does: it detaches the notify, waits
  // out a loop pass, and is destroyed.
  std::thread owner([&] {
    server->ClearNotify();
    server->GetCounts(nullptr, nullptr);
    notify.reset();
    ownerGone = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const bool goneWhileInside = ownerGone;
  released = true;
  released.notify_all();
  owner.join();
  EXPECT_FALSE(goneWhileInside) << "the notify was destroyed while a password lookup was inside it";
  EXPECT_EQ(peer.ReadLine(), "403 Forbidden\n");
  server->Release();
}

}  // namespace
}  // namespace TSIP::testing
