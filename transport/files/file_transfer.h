#pragma once
// One file transfer over the file data channel, on either side: the sender
// that opened a file and offered it, or the receiver that accepted an offer
// and appends to FileTmp/<guid>. Each runs its data phase on a worker of
// its own.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "transport/files/tcp_stream.h"

namespace TSIP {

// What the layer above holds of a transfer.
class ISIPFileTransfer {
 public:
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;
  virtual int GetRole() = 0;
  // Sends the Cancel body in the transfer's dialog; changes nothing here.
  virtual int Cancel() = 0;
  // 0 until every offered byte is in, then 100.
  virtual int GetProgress() = 0;
  virtual int32_t GetSize() = 0;
  virtual int GetState() = 0;
  virtual const char* GetComment() = 0;
  virtual const char* GetGuid() = 0;

 protected:
  virtual ~ISIPFileTransfer() = default;
};

// The transfer's dialog, as far as the transfer speaks to it.
class IFileTransferDialog {
 public:
  virtual ~IFileTransferDialog() = default;
  virtual void SendCancel(const std::string& guid) = 0;
  // Event 501: the data phase begins. Runs on the transfer's own threads;
  // the handler takes its own reference if it keeps the transfer.
  virtual void DataPhaseStarted(ISIPFileTransfer* transfer) = 0;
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

  // The offer's size is printed as a signed 32-bit number.
  static constexpr int64_t kMaxSize = 0x7FFFFFFF;

  struct SendRequest {
    std::string path;
    std::string guid;
    std::string comment;
    std::string localUser;  // logs in on the data connection
    std::string password;
    std::shared_ptr<IFileTransferDialog> dialog;
  };
  // Opens the file and makes a sender in state 1 with one reference for the
  // caller, who then sends the offer (guid, OfferFileName, size, comment).
  // Null when the file cannot be read or is too large to offer.
  static TSIPFileTransfer* StartSending(const SendRequest& request);
  // The acceptance arrived for a sender in state 1. `connect`: this side
  // opens the data connection to host:port and sends once logged in.
  // Otherwise it waits for the receiver to connect, which no receiver does.
  void OnAcceptance(const std::string& host, uint16_t port, bool connect);
  // Only the name, never a local folder, goes into the offer.
  std::string OfferFileName() const;

  struct Offer {
    std::string guid;
    std::string fileName;
    std::string comment;
    int64_t size = 0;
    std::string remoteUser;  // the only user who may bind this transfer
    std::shared_ptr<IFileTransferDialog> dialog;
  };
  // A receiver for the offer, with one reference for the caller: in state 5
  // and listed when its file in FileTmp is open (send the acceptance with
  // AcceptPosition), else in state 8 and not listed (send nothing).
  static TSIPFileTransfer* StartReceiving(const Offer& offer);
  // The length already held: the sender streams from its first byte and
  // this many bytes are skipped, so a resumed file is never doubled.
  int64_t AcceptPosition() const { return position_; }

  // The listed receiver of that guid (ignoring case), with a reference.
  static TSIPFileTransfer* FindReceiving(const std::string& guid);
  // The file port's login binds the guid: only for the transfer's own user
  // and only while it waits for its connection (state 5 -> 6).
  bool ClaimForBind(const std::string& user);
  // Hands over the bound connection and any bytes that followed the Bind
  // line in the same read; starts receiving (state 7).
  void BeginReceiving(UniqueFd socket, const char* leftover, size_t length);
  // A claimed connection was lost before the hand-over: wait for the next.
  void ReleaseBind();

  // Ends the worker early (the transfer then fails).
  void Stop();
  // Waits until the worker has ended or the transfer failed before it had
  // one; false when the time ran out.
  bool WaitUntilEnded(uint32_t timeoutMs);

  uint32_t AddRef() override;
  uint32_t Release() override;
  int GetRole() override { return role_; }
  int Cancel() override;
  int GetProgress() override;
  int32_t GetSize() override { return static_cast<int32_t>(size_); }
  int GetState() override { return state_.load(); }
  const char* GetComment() override { return comment_.c_str(); }
  const char* GetGuid() override { return guid_.c_str(); }

  // A reference unless the last one is already gone (list lookups race
  // with the last release).
  bool TryAddRef();

 private:
  TSIPFileTransfer() = default;
  ~TSIPFileTransfer() override;

  void StartWorker(void (TSIPFileTransfer::*run)());
  void RunSender();
  void RunReceiver();
  bool StreamFile(int socket);
  bool Store(const char* data, size_t length);
  void MarkEnded(int state);

  // Outside references, plus kWorkerRef while a worker runs.
  static constexpr uint32_t kWorkerRef = 1u << 20;
  std::atomic<uint32_t> refs_{1};
  int role_ = kNoRole;
  std::atomic<int> state_{kNew};
  std::string guid_;
  std::string comment_;
  std::string fileName_;
  std::string path_;
  std::string localUser_;
  std::string password_;
  std::string remoteUser_;
  std::string host_;
  uint16_t port_ = 0;
  int64_t size_ = 0;
  int64_t position_ = 0;
  std::atomic<int64_t> received_{0};
  std::shared_ptr<IFileTransferDialog> dialog_;

  UniqueFd file_;
  UniqueFd socket_;
  std::string leftover_;
  StopSignal stop_;
  std::thread worker_;

  std::mutex endLock_;
  std::condition_variable endChanged_;
  bool ended_ = false;
};

}  // namespace TSIP
