#pragma once
// One file transfer over the file data channel, on either side: the sender
// that opened a file and offered it, or the receiver that accepted an offer
// and appends to FileTmp/<guid>. Each runs its connection and data phase on
// a worker of its own.
//
// Either side may be the one that connects: a client connects to the
// server's file port and logs in as its own user, whichever way the file
// goes; the server's transfer waits at its file port until its listener
// hands it the connection its peer bound. A transfer is done when the
// sender wrote every byte and the receiver, holding the whole file, closed
// the connection; or at once, without a connection, when the receiver
// holds the whole file already and accepts the offer at its length.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "transport/files/received_parts.h"
#include "transport/files/tcp_stream.h"

namespace TSIP {

enum class TransferOutcome : int { kRunning = 0, kDone = 1, kFailed = 2 };

class ISIPFileTransfer;

// Whoever keeps a transfer and must hear of its end even after the
// terminal it came through went (a client's transfers outlive its
// disconnect).
class IFileTransferWatcher {
 public:
  virtual ~IFileTransferWatcher() = default;
  // Once, on the thread that ended the transfer.
  virtual void TransferEnded(ISIPFileTransfer* transfer) = 0;
};

// What the layer above holds of a transfer.
class ISIPFileTransfer {
 public:
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;
  virtual int GetRole() = 0;
  // Tells the peer (the Cancel body in the transfer's dialog) and stops
  // the transfer; a receiver drops the part it holds. A done transfer
  // stays done and keeps its file.
  virtual int Cancel() = 0;
  // The share of the file moved so far, 0 to 100: bytes sent, or bytes the
  // receiver holds (a resumed receiver starts at what it already had).
  virtual int GetProgress() = 0;
  virtual int64_t GetSize() = 0;
  virtual int GetState() = 0;
  virtual const char* GetComment() = 0;
  virtual const char* GetGuid() = 0;
  virtual TransferOutcome GetOutcome() = 0;
  // The offered name (never a folder).
  virtual const char* GetFileName() = 0;
  // The sender's source file; the receiver's FileTmp/<guid>.
  virtual const char* GetFilePath() = 0;
  // `watcher` hears of the end once: from the thread that ends the
  // transfer, or at once on this thread when it has ended already.
  virtual void WatchEnd(std::shared_ptr<IFileTransferWatcher> watcher) = 0;
  // A receiver that found its file whole in FileTmp as an earlier receiver
  // of this process left it: done at once, and said to have arrived when
  // that one ended.
  virtual bool FoundWhole() = 0;

 protected:
  virtual ~ISIPFileTransfer() = default;
};

// The transfer's dialog, as far as the transfer speaks to it.
class IFileTransferDialog {
 public:
  virtual ~IFileTransferDialog() = default;
  virtual void SendCancel(const std::string& guid) = 0;
  // Event 501: the data phase begins. Runs on the transfer's worker; the
  // handler takes its own reference if it keeps the transfer.
  virtual void DataPhaseStarted(ISIPFileTransfer* transfer) = 0;
  // Event 502: the transfer ended (GetOutcome says how). On the worker, or
  // on the thread that cancelled a transfer that had none.
  virtual void TransferEnded(ISIPFileTransfer*) {}
  // Just before TransferEnded, for a transfer StopForItsUser stopped short
  // of its end: whether the part it received (`bytes` of it) was removed
  // from FileTmp (a sender has none).
  virtual void StoppedForItsUser(ISIPFileTransfer*, bool /*partRemoved*/, int64_t /*bytes*/) {}
};

// How long a transfer waits for its peer, and a throttle for the sender
// (tests cut a transfer half-way; 0 sends as fast as the peer takes it).
struct TransferPace {
  int idleTimeoutMs = 30000;  // no connection, or no byte moved, for this long: failed
  int64_t sendBytesPerSecond = 0;
};

// After its last byte left, a sender waits for its receiver's close at
// least as long as its file takes at this pace (bytes a second), and never
// less than its idle timeout, while the receiver's dialog lives: a link
// may be that thin, and a relay, a VPN or a proxy between the two, or the
// sender's own buffers, hand on what it wrote long after it wrote it. A
// send queue that shrank meanwhile counts as movement.
inline constexpr int64_t kFloorBytesPerSecond = 8 * 1024;

// Where a transfer's data connection comes from: its worker connects to
// host:port and logs in (user, password, Bind guid), or, with no host, it
// waits at a file port for the connection its peer bound.
struct TransferRoute {
  std::string connectHost;
  uint16_t connectPort = 0;
  std::string localUser;
  std::string password;
  const void* filePort = nullptr;  // the listener's owner, when waiting
};

class TSIPFileTransfer final : public ISIPFileTransfer {
 public:
  enum Role { kNoRole = 0, kSender = 1, kReceiver = 2 };
  enum State {
    kNew = 0,
    kOfferSent = 1,
    kAccepted = 2,
    kSending = 3,
    kSendFailed = 4,
    kAcceptanceSent = 5,
    kSocketAttached = 6,
    kReceiving = 7,
    kReceiveFailed = 8,
  };

  // The offer's size is printed for peers that read a signed 32-bit number.
  static constexpr int64_t kMaxSize = 0x7FFFFFFF;

  struct SendRequest {
    std::string path;
    std::string guid;
    std::string comment;
    // The peer's code page (an iconv name), in which the offer names the
    // file; empty: the name as the path writes it.
    std::string codePage;
    std::string localUser;  // logs in on the data connection
    std::string password;
    std::shared_ptr<IFileTransferDialog> dialog;
    // The addressee: the only user who may bind a sender that waits.
    std::string remoteUser;
    // The address of the addressee's dialog (IPv4, host order; 0: not
    // known): a data connection from there is the one his client opens.
    uint32_t remoteAddress = 0;
    // Set: the sender waits at this file port from the offer on (a
    // server's); null: it connects once the acceptance names a port.
    const void* waitAtFilePort = nullptr;
    TransferPace pace;
  };
  // Opens the file and makes a sender in state 1 with one reference for the
  // caller, who then sends the offer (guid, OfferFileName, size, comment).
  // Null when the file cannot be read or is too large to offer, or when the
  // code page cannot hold its name: the peer would get another name.
  static TSIPFileTransfer* StartSending(const SendRequest& request);
  // The acceptance arrived for a sender in state 1. `connect`: this side
  // opens the data connection to host:port and sends once logged in;
  // otherwise it goes on waiting for the receiver's connection. An
  // acceptance at the file's whole length (`position`) says the receiver
  // holds it already (an earlier transfer of the guid brought it, and this
  // side gave up before it saw the close): the transfer is done, and not a
  // byte goes again.
  void OnAcceptance(const std::string& host, uint16_t port, bool connect, int64_t position = 0);
  // Only the name, never a local folder, goes into the offer.
  std::string OfferFileName() const;

  struct Offer {
    std::string guid;
    std::string fileName;
    std::string comment;
    int64_t size = 0;
    std::string remoteUser;  // the only user who may bind this transfer
    uint32_t remoteAddress = 0;  // its dialog's peer (IPv4, host order; 0: not known)
    std::shared_ptr<IFileTransferDialog> dialog;
    TransferRoute route;
    TransferPace pace;
  };
  // A receiver for the offer, with one reference for the caller: in state 5
  // with its worker connecting or waiting when its file in FileTmp is open
  // (send the acceptance with AcceptPosition), else in state 8 with the
  // reason in Refusal() (answer with Cancel). A file FileTmp holds whole
  // already needs no connection: the receiver is done at once, in state 7
  // (the acceptance at its length tells the sender). A receiver of the
  // same user's guid still running (its sender gave up on it; a client's
  // go on after their dialog ended) stops first, and this one resumes from
  // what it held. Null for an offer a server does not take: its peer user
  // already has as many offers or bytes on their way to this file port as
  // one user may (receive_budget.h); the caller answers with Cancel.
  static TSIPFileTransfer* StartReceiving(const Offer& offer);
  // Why a receiver could not take its offer (a line for the log).
  const std::string& Refusal() const { return refusal_; }
  // The length already held: the sender streams from its first byte and
  // this many bytes are skipped, so a resumed file is never doubled.
  int64_t AcceptPosition() const { return position_; }

  // A transfer waiting at that file port under that guid (ignoring case),
  // with a reference.
  static TSIPFileTransfer* FindWaiting(const std::string& guid, const void* filePort = nullptr);
  // The file port's login binds the guid: only the transfer's own user, and
  // only while it waits for its connection.
  bool ClaimForBind(const std::string& user);
  // Whether it waits for a connection that `user` may bind.
  bool AwaitsBindOf(const std::string& user) const;
  // The address of its peer's dialog (IPv4, host order), 0 when not known.
  uint32_t RemoteAddress() const { return remoteAddress_; }
  // Hands over the bound connection and any bytes that followed the Bind
  // line in the same read.
  void AttachConnection(UniqueFd socket, const char* leftover, size_t length);
  // A claimed connection was lost before the hand-over: wait for the next.
  void ReleaseBind();

  // The peer cancelled, or the owner gives up: ends the worker; a receiver
  // that is not done drops its part, unless a later receiver took it over.
  void Abort();
  // Ends the worker early (the transfer then fails).
  void Stop();
  // A server's transfer whose peer user may no longer use the server, or
  // whose password changed: it stops whatever it is doing, in its data
  // phase too, and aborts its connection (a reset: what its socket still
  // held to send is dropped, nothing more reaches the peer); its worker
  // removes a part it received and tells the dialog (StoppedForItsUser).
  // The peer is not sent a Cancel: its dialogs end. False when it had ended
  // already. Every other end closes the connection in order.
  bool StopForItsUser();
  // The dialog of the offer ended. A server never resumes a transfer in a
  // later dialog: what still waits for its peer's connection stops, and a
  // receiver that fails (now or later) drops its part. A client's
  // transfers go on, and keep their parts for a resume. A sender past its
  // last byte waits for its receiver's close no longer than its idle
  // timeout from now on.
  void PeerDialogEnded();
  // Waits until the transfer ended; false when the time ran out.
  bool WaitUntilEnded(uint32_t timeoutMs);

  uint32_t AddRef() override;
  uint32_t Release() override;
  int GetRole() override { return role_; }
  int Cancel() override;
  int GetProgress() override;
  int64_t GetSize() override { return size_; }
  int GetState() override { return state_.load(); }
  const char* GetComment() override { return comment_.c_str(); }
  const char* GetGuid() override { return guid_.c_str(); }
  TransferOutcome GetOutcome() override { return outcome_.load(); }
  const char* GetFileName() override { return fileName_.c_str(); }
  const char* GetFilePath() override { return path_.c_str(); }
  void WatchEnd(std::shared_ptr<IFileTransferWatcher> watcher) override;
  bool FoundWhole() override { return foundWhole_; }

  // A reference unless the last one is already gone (list lookups race
  // with the last release).
  bool TryAddRef();

 private:
  TSIPFileTransfer() = default;
  ~TSIPFileTransfer() override;

  void StartWorker();
  void Run();
  bool ConnectAndLogIn(UniqueFd* socket, std::string* leftover);
  bool AwaitConnection(UniqueFd* socket, std::string* leftover);
  bool StreamFile(int socket);
  bool AwaitPeerClose(int socket);
  bool ReceiveAll(int socket, const std::string& leftover);
  bool Store(const char* data, size_t length);
  // After a flag that ends it was set: the worker stops at once; a
  // transfer that never had one (`noWorker`) ends here.
  void EndWorker(bool noWorker);
  void MarkEnded(bool done);
  // Whether a part was removed.
  bool DropPartialFile();
  // Stops a running receiver of the offering user's guid and waits a while
  // for its end, so that the offer's receiver may take its part over.
  static void GiveWayTo(const Offer& offer);

  // Outside references, plus kWorkerRef while a worker runs.
  static constexpr uint32_t kWorkerRef = 1u << 20;
  std::atomic<uint32_t> refs_{1};
  int role_ = kNoRole;
  std::atomic<int> state_{kNew};
  std::atomic<TransferOutcome> outcome_{TransferOutcome::kRunning};
  std::string guid_;
  std::string comment_;
  std::string fileName_;
  std::string path_;
  std::string remoteUser_;
  uint32_t remoteAddress_ = 0;
  std::string refusal_;
  PartClaim part_;  // a receiver's hold on its file in FileTmp
  TransferRoute route_;
  TransferPace pace_;
  int64_t size_ = 0;
  int64_t position_ = 0;
  std::atomic<int64_t> moved_{0};  // sent, or counted through the receiver's stream
  std::shared_ptr<IFileTransferDialog> dialog_;

  UniqueFd file_;
  StopSignal stop_;
  std::thread worker_;

  // The hand-over from the listener, the worker's start, the end.
  std::mutex lock_;
  std::condition_variable changed_;
  std::atomic<bool> claimed_{false};  // a sender bound by its addressee
  UniqueFd attached_;
  std::string attachedLeftover_;
  bool workerStarted_ = false;
  bool dataPhase_ = false;
  bool aborted_ = false;
  bool stopRequested_ = false;
  bool peerGone_ = false;  // a server's transfer whose dialog ended
  bool userEnded_ = false;  // stopped for its user (StopForItsUser)
  bool partDropped_ = false;
  bool budgeted_ = false;  // holds its share of the peer's receive budget
  bool ending_ = false;  // the outcome is set; the dialog is being told
  bool ended_ = false;   // ... and was told
  bool peerHoldsAll_ = false;  // a sender whose receiver accepted at the whole length
  bool foundWhole_ = false;    // set before anyone else sees the receiver
  std::atomic<bool> dialogEnded_{false};
  std::shared_ptr<IFileTransferWatcher> watcher_;
  bool watcherTold_ = false;  // the end was taken for the watcher
};

}  // namespace TSIP
