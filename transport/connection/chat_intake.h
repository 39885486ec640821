#pragma once
// A server's chat on its way from the terminal to its window.
//
// A message its window keeps on disk (the history's journal) is appended
// there as it comes, on the terminal's thread, and then waits for the sync
// that makes it durable: the intake's own thread syncs once for every
// message appended since its last sync, and only then hands each to the
// window and has the terminal answer it 200: each whose own bytes a good
// sync held. A sync that fails cuts off what it did not hold, also what was
// appended while it ran: each of those is let go, answered with the
// refusal, whichever batch it waits in. So the terminal
// never waits for the disk: logins, pings, acknowledgements and the other
// users' chat go on while it syncs, and a burst of one sender's messages
// costs one sync, not one each.
//
// The intake also bounds what one sender's chat holds between the terminal
// and the window (kMaxChatWaitingPerUser, answered kChatRefusedCode at once,
// never waited for), and it closes at the server's stop: a message that
// comes from then on is not answered, one whose sync ends after the close
// is let go unanswered, and every message answered 200 before the close is
// waiting for the window. A message let go whose record stays on disk all
// the same (its withdrawal could not follow it there) is kept: handed to
// the window and answered 200, as the next start would relay it; the stop
// settles the intake (Settle) before it saves what the window holds.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/com.h"
#include "transport/connection/sync_window.h"
#include "transport/terminal/sip_terminal.h"

namespace TSIP {

// Chat messages of one sender a server has taken from the terminal and its
// window has not yet handled; one beyond that is refused (kChatRefusedCode).
inline constexpr size_t kMaxChatWaitingPerUser = 64;

class TChatIntake {
 public:
  // What the intake asks of the server it belongs to.
  struct TCalls {
    // On the intake's thread: every message kept so far onto the disk; 0,
    // or the code to refuse them with and why (in the peer's code page).
    std::function<int(std::string* why)> sync;
    // Whether a message kept (its kept key) is on disk: a good sync held
    // its bytes, this batch's or an earlier one (a sync may have failed
    // since).
    std::function<bool(uint64_t kept)> onDisk;
    // A message kept that is not taken after all (its kept key): true once
    // it is on no disk; false when it stays there (it is then taken).
    std::function<bool(uint64_t kept)> drop;
    // Hands a message taken to the window; false when it could not.
    std::function<bool(std::unique_ptr<TSyncEvent>)> post;
  };
  explicit TChatIntake(TCalls calls) : calls_(std::move(calls)) {}
  ~TChatIntake() { Stop(); }
  TChatIntake(const TChatIntake&) = delete;
  TChatIntake& operator=(const TChatIntake&) = delete;

  // The server started: chat is taken (again) and answered through
  // `terminal`.
  void Open(ISIPTerminal* terminal);
  // The server stops taking chat (see above); returns at once.
  void Close();
  // After Close: waits until every message taken before it is settled
  // (answered, handed to the window, or let go), those waiting for their
  // sync too.
  void Settle();
  // Waits for the messages still waiting for their sync (let go unanswered,
  // when the intake closed before) and ends the intake's thread.
  void Stop();

  // On the terminal's thread, for a message of `sender` judged fit: a
  // place for it until the window handles it; false, with the record's
  // refusal set, when the intake is closed or the sender's places are taken.
  bool Admit(const std::string& sender, TSIPMessageRecord& record);
  // The place of a message that was not taken after all.
  void Leave(const std::string& sender);
  // A message kept nowhere (no sync to wait for) goes to the window now;
  // false, its place let go, when the intake closed or the post failed.
  bool HandOn(std::unique_ptr<TSyncEvent> event);
  // A message kept (its `kept` set) waits for the next sync; its answer
  // goes to the terminal under `ticket` (the record answers
  // kChatAnswerLater). A message admitted before the close still waits
  // (its sync decides whether it is on disk). False, its place let go and
  // `event` left as it was, once the intake stopped.
  bool AwaitSync(std::unique_ptr<TSyncEvent>&& event, int ticket);
  // The window handled a message of `sender`: its place is free.
  void Handled(const std::string& sender);

 private:
  struct Waiting {
    std::unique_ptr<TSyncEvent> event;
    int ticket = 0;
  };
  // Syncs what waits, batch after batch, until stopped with none left.
  void Run();
  void LeaveLocked(const std::string& sender);
  // A message admitted reached AwaitSync, HandOn or Leave.
  void EnteredLocked();

  TCalls calls_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable settled_;
  bool open_ = true;  // until Close: a server's connection takes chat from its start
  bool stopping_ = false;
  size_t entering_ = 0;  // admitted, not yet waiting for their sync, handed on or left
  bool busy_ = false;    // a batch is on its way: synced, answered, let go
  ComPtr<ISIPTerminal> terminal_;
  std::map<std::string, size_t> places_;  // each sender's messages taken and not yet handled
  std::vector<Waiting> waiting_;          // kept, waiting for their sync
  std::thread thread_;
};

}  // namespace TSIP
