#include "transport/files/file_transfer.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "transport/files/file_channel_seams.h"
#include "transport/files/file_port_listener.h"
#include "transport/files/file_tmp_folder.h"
#include "transport/files/tests/lossy_relay_run.h"
#include "transport/files/tests/raw_peer.h"
#include "transport/files/tests/sha256.h"
#include "transport/files/tests/silent_connections.h"
#include "transport/message/md5.h"
#include "transport/message/random_tokens.h"

namespace TSIP {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kPatience = 20000;  // a hang guard, never a timing

std::string NewGuidText() {
  uint8_t b[16];
  RandomBytes(b, sizeof b);
  char text[40];
  std::snprintf(text, sizeof text,
                "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0],
                b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                b[14], b[15]);
  return text;
}

std::string PatternBytes(size_t length, uint32_t seed) {
  std::string bytes(length, '\0');
  for (char& c : bytes) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return bytes;
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct RecordingDialog : IFileTransferDialog {
  void SendCancel(const std::string& guid) override { cancelled = guid; }
  void DataPhaseStarted(ISIPFileTransfer*) override { ++dataPhases; }
  void TransferEnded(ISIPFileTransfer*) override { ++ends; }
  std::string cancelled;
  std::atomic<int> dataPhases{0};
  std::atomic<int> ends{0};
};

TSIPFileTransfer::SendRequest Request(const std::string& path, const std::string& guid,
                                      const std::string& comment, const std::string& password,
                                      std::shared_ptr<IFileTransferDialog> dialog) {
  TSIPFileTransfer::SendRequest request;
  request.path = path;
  request.guid = guid;
  request.comment = comment;
  request.localUser = "alice";
  request.password = password;
  request.dialog = std::move(dialog);
  return request;
}

struct Release {
  void operator()(TSIPFileTransfer* transfer) const { transfer->Release(); }
};
using TransferRef = std::unique_ptr<TSIPFileTransfer, Release>;
using testing::RawPeer;

class FileChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kv_file_channel_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    SetFileTmpFolder((root_ / "FileTmp").string());
    TSIPFileListener::Options options;
    options.address = "127.0.0.1";
    options.port = 0;
    options.passwords = [](const std::string& user, std::string& password) {
      if (user == "alice") password = "secret";
      else if (user == "bob") password = "hunter2";
      else return false;
      return true;
    };
    options.owner = this;
    options.loginTimeoutMs = LoginTimeoutMs();
    listener_ = std::make_unique<TSIPFileListener>(options);
    ASSERT_TRUE(listener_->Start());
    ASSERT_NE(listener_->Port(), 0);
  }
  virtual int LoginTimeoutMs() const { return TSIPFileListener::Options{}.loginTimeoutMs; }
  void TearDown() override {
    listener_.reset();
    SetFileTmpFolder("");
    fs::remove_all(root_);
  }

  TransferRef Receive(const std::string& guid, int64_t size, const std::string& from = "alice",
                      TransferPace pace = {}) {
    TSIPFileTransfer::Offer offer;
    offer.pace = pace;
    offer.guid = guid;
    offer.fileName = "site.kvp";
    offer.comment = "today's job";
    offer.size = size;
    offer.remoteUser = from;
    offer.dialog = receiverDialog_;
    offer.route.filePort = this;
    return TransferRef(TSIPFileTransfer::StartReceiving(offer));
  }
  // The other direction: a sender waiting at the file port for `to`, and a
  // receiver that connects there and logs in as that user.
  TransferRef SendWaiting(const fs::path& path, const std::string& guid, const std::string& to,
                          TransferPace pace = {}) {
    TSIPFileTransfer::SendRequest request = Request(path.string(), guid, "plan", "", senderDialog_);
    request.remoteUser = to;
    request.waitAtFilePort = this;
    request.pace = pace;
    return TransferRef(TSIPFileTransfer::StartSending(request));
  }
  TransferRef ReceiveConnecting(const std::string& guid, int64_t size, const std::string& user,
                                const std::string& password) {
    TSIPFileTransfer::Offer offer;
    offer.guid = guid;
    offer.fileName = "site.kvp";
    offer.size = size;
    offer.remoteUser = "job";
    offer.dialog = receiverDialog_;
    offer.route.connectHost = "127.0.0.1";
    offer.route.connectPort = listener_->Port();
    offer.route.localUser = user;
    offer.route.password = password;
    return TransferRef(TSIPFileTransfer::StartReceiving(offer));
  }
  TransferRef Send(const fs::path& path, const std::string& guid, TransferPace pace = {}) {
    TSIPFileTransfer::SendRequest request = Request(path.string(), guid, "job", "secret", senderDialog_);
    request.pace = pace;
    TransferRef sender(TSIPFileTransfer::StartSending(request));
    if (sender) sender->OnAcceptance("127.0.0.1", listener_->Port(), true);
    return sender;
  }
  fs::path Received(const std::string& guid) const { return root_ / "FileTmp" / guid; }

  fs::path root_;
  std::unique_ptr<TSIPFileListener> listener_;
  std::shared_ptr<RecordingDialog> senderDialog_ = std::make_shared<RecordingDialog>();
  std::shared_ptr<RecordingDialog> receiverDialog_ = std::make_shared<RecordingDialog>();
};

TEST_F(FileChannel, SeveralMegabytesArriveIntact) {
  const std::string content = PatternBytes(5 * 1024 * 1024 + 321, 7);
  WriteFile(root_ / "source.bin", content);
  const std::string guid = NewGuidText();
  TransferRef receiver = Receive(guid, static_cast<int64_t>(content.size()));
  ASSERT_EQ(receiver->GetState(), TSIPFileTransfer::kAcceptanceSent);
  EXPECT_EQ(receiver->AcceptPosition(), 0);
  TransferRef sender = Send(root_ / "source.bin", guid);
  ASSERT_TRUE(sender);

  ASSERT_TRUE(receiver->WaitUntilEnded(kPatience));
  ASSERT_TRUE(sender->WaitUntilEnded(kPatience));
  EXPECT_EQ(receiver->GetState(), TSIPFileTransfer::kReceiving);
  EXPECT_EQ(receiver->GetProgress(), 100);
  EXPECT_EQ(sender->GetState(), TSIPFileTransfer::kSending);
  EXPECT_EQ(receiverDialog_->dataPhases, 1);
  EXPECT_EQ(senderDialog_->dataPhases, 1);
  kvtest::Sha256 expected;
  expected.Update(content.data(), content.size());
  EXPECT_EQ(kvtest::Sha256OfFile(Received(guid).string()), expected.HexDigest());
  // An ended transfer can no longer be bound.
  EXPECT_EQ(TSIPFileTransfer::FindWaiting(guid, this), nullptr);
}

TEST_F(FileChannel, CutTransferResumesWithoutDuplicatingData) {
  const std::string content = PatternBytes(3 * 1024 * 1024 + 17, 11);
  WriteFile(root_ / "source.bin", content);
  const std::string guid = NewGuidText();
  const size_t cut = 1234567;
  {
    TransferRef first = Receive(guid, static_cast<int64_t>(content.size()));
    RawPeer peer(listener_->Port());
    ASSERT_TRUE(peer.Connected());
    ASSERT_EQ(peer.LogInAndBind("alice", "secret", guid), "200 OK\n");
    peer.Send(content.substr(0, cut));
    peer.Close();
    ASSERT_TRUE(first->WaitUntilEnded(kPatience));
    EXPECT_EQ(first->GetState(), TSIPFileTransfer::kReceiveFailed);
    EXPECT_EQ(first->GetOutcome(), TransferOutcome::kFailed);
    // The percentage runs with the bytes held, and a failure keeps them.
    EXPECT_EQ(first->GetProgress(), static_cast<int>(cut * 100 / content.size()));
    EXPECT_EQ(TSIPFileTransfer::FindWaiting(guid, this), nullptr);
  }
  ASSERT_EQ(fs::file_size(Received(guid)), cut);

  TransferRef resumed = Receive(guid, static_cast<int64_t>(content.size()));
  EXPECT_EQ(resumed->AcceptPosition(), static_cast<int64_t>(cut));
  TransferRef sender = Send(root_ / "source.bin", guid);
  ASSERT_TRUE(resumed->WaitUntilEnded(kPatience));
  EXPECT_EQ(resumed->GetProgress(), 100);
  EXPECT_TRUE(ReadFile(Received(guid)) == content);
}

TEST_F(FileChannel, FileDataSentWithTheBindLineIsKept) {
  const std::string content = PatternBytes(3000, 3);
  const std::string guid = NewGuidText();
  TransferRef receiver = Receive(guid, static_cast<int64_t>(content.size()));
  RawPeer peer(listener_->Port());
  ASSERT_EQ(peer.LogIn("alice", "secret"), "200 OK\n");
  peer.Send("Bind " + guid + "\n" + content);
  EXPECT_EQ(peer.ReadLine(), "200 OK\n");
  ASSERT_TRUE(receiver->WaitUntilEnded(kPatience));
  EXPECT_EQ(receiver->GetState(), TSIPFileTransfer::kReceiving);
  EXPECT_TRUE(ReadFile(Received(guid)) == content);
}

TEST_F(FileChannel, BindIgnoresLetterCaseButNotTheUser) {
  std::string guid = NewGuidText();
  TransferRef receiver = Receive(guid, 10);
  std::string lower = guid;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

  RawPeer stranger(listener_->Port());
  ASSERT_EQ(stranger.LogIn("bob", "hunter2"), "200 OK\n");
  stranger.Send("Bind " + lower + "\n");
  EXPECT_EQ(stranger.ReadLine(), "403 Forbidden\n");
  EXPECT_EQ(receiver->GetState(), TSIPFileTransfer::kAcceptanceSent);

  RawPeer owner(listener_->Port());
  ASSERT_EQ(owner.LogIn("alice", "secret"), "200 OK\n");
  owner.Send("Bind " + lower + "\n");
  EXPECT_EQ(owner.ReadLine(), "200 OK\n");
  owner.Send("0123456789");
  ASSERT_TRUE(receiver->WaitUntilEnded(kPatience));
  EXPECT_EQ(ReadFile(Received(guid)), "0123456789");
}

TEST_F(FileChannel, DroppedTransferEndsItsWorkerAndClosesTheConnection) {
  const std::string guid = NewGuidText();
  TransferRef receiver = Receive(guid, 1000);
  RawPeer peer(listener_->Port());
  ASSERT_EQ(peer.LogInAndBind("alice", "secret", guid), "200 OK\n");
  peer.Send("some");
  // The owner lets go while the peer stays silent: the worker must not
  // wait for the missing bytes for ever.
  receiver.reset();
  EXPECT_EQ(peer.ReadLine(), "");
}

TEST_F(FileChannel, HostileOffersAreRefusedAndWriteNothing) {
  const struct {
    const char* name;
    std::string guid;
    int64_t size;
  } cases[] = {
      {"relative path", "../x", 10},
      {"path in braces", "{../../../../tmp/x-0000-0000-000000000000}", 10},
      {"over-long word", "{" + std::string(300, 'A') + "}", 10},
      {"size beyond 32 bits", NewGuidText(), int64_t{1} << 31},
      {"negative size", NewGuidText(), -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TransferRef receiver = Receive(c.guid, c.size);
    EXPECT_EQ(receiver->GetState(), TSIPFileTransfer::kReceiveFailed);
    EXPECT_EQ(TSIPFileTransfer::FindWaiting(c.guid, this), nullptr);
  }
  EXPECT_FALSE(fs::exists(root_ / "x"));
  EXPECT_FALSE(fs::exists("/tmp/x-0000-0000-000000000000}"));
  EXPECT_TRUE(!fs::exists(root_ / "FileTmp") || fs::is_empty(root_ / "FileTmp"));
  EXPECT_LE(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1);
}

TEST_F(FileChannel, HostileBindLinesAreRefused) {
  const std::string guid = NewGuidText();
  TransferRef receiver = Receive(guid, 10);
  const struct {
    std::string line;
    const char* answer;
  } cases[] = {
      {"Bind ../x\n", "403 Forbidden\n"},
      {"Bind ../" + guid + "\n", "403 Forbidden\n"},
      {"Bind " + std::string(500, 'A') + "\n", "400 Error\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 60));
    RawPeer peer(listener_->Port());
    ASSERT_EQ(peer.LogIn("alice", "secret"), "200 OK\n");
    peer.Send(c.line);
    EXPECT_EQ(peer.ReadLine(), c.answer);
  }
  EXPECT_EQ(receiver->GetState(), TSIPFileTransfer::kAcceptanceSent);
  EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "FileTmp"), fs::directory_iterator()), 1);
}

TEST_F(FileChannel, FailedConnectSetsTheFailedState) {
  uint16_t deadPort;
  {
    UniqueFd probe = ListenTcp("127.0.0.1", 0);
    deadPort = LocalPort(probe.Get());
  }
  WriteFile(root_ / "source.bin", "abc");
  TSIPFileTransfer::SendRequest request =
      Request((root_ / "source.bin").string(), NewGuidText(), "", "secret", senderDialog_);
  TransferRef sender(TSIPFileTransfer::StartSending(request));
  ASSERT_TRUE(sender);
  EXPECT_EQ(sender->GetState(), TSIPFileTransfer::kOfferSent);
  sender->OnAcceptance("127.0.0.1", deadPort, true);
  ASSERT_TRUE(sender->WaitUntilEnded(kPatience));
  EXPECT_EQ(sender->GetState(), TSIPFileTransfer::kSendFailed);
  EXPECT_EQ(senderDialog_->dataPhases, 0);
}

TEST_F(FileChannel, RefusedLoginFailsTheSender) {
  WriteFile(root_ / "source.bin", "abc");
  TSIPFileTransfer::SendRequest request =
      Request((root_ / "source.bin").string(), NewGuidText(), "", "wrong", senderDialog_);
  TransferRef sender(TSIPFileTransfer::StartSending(request));
  sender->OnAcceptance("127.0.0.1", listener_->Port(), true);
  ASSERT_TRUE(sender->WaitUntilEnded(kPatience));
  EXPECT_EQ(sender->GetState(), TSIPFileTransfer::kSendFailed);
}

// A file port with no place for the sender's connection closes it before
// its login: the sender fails and cancels its offer in the dialog, so that
// the transfer waiting for it at the port ends and gives back what it holds.
TEST_F(FileChannel, ASenderClosedBeforeItsLoginCancelsItsOffer) {
  UniqueFd full = ListenTcp("127.0.0.1", 0);
  ASSERT_TRUE(full.Valid());
  std::thread closer([&] {
    pollfd waiting{full.Get(), POLLIN, 0};
    if (::poll(&waiting, 1, kPatience) != 1) return;
    UniqueFd accepted(::accept(full.Get(), nullptr, nullptr));
  });
  WriteFile(root_ / "source.bin", "abc");
  const std::string guid = NewGuidText();
  TSIPFileTransfer::SendRequest request = Request((root_ / "source.bin").string(), guid, "", "secret", senderDialog_);
  TransferRef sender(TSIPFileTransfer::StartSending(request));
  ASSERT_TRUE(sender);
  sender->OnAcceptance("127.0.0.1", LocalPort(full.Get()), true);
  ASSERT_TRUE(sender->WaitUntilEnded(kPatience));
  closer.join();
  EXPECT_EQ(sender->GetState(), TSIPFileTransfer::kSendFailed);
  EXPECT_EQ(senderDialog_->cancelled, guid);
}

TEST_F(FileChannel, SenderOffersOnlyTheFileNameAndCancelGoesToTheDialog) {
  fs::create_directory(root_ / "jobs");
  WriteFile(root_ / "jobs" / "site.kvp", "12345");
  TSIPFileTransfer::SendRequest request =
      Request((root_ / "jobs" / "site.kvp").string(), NewGuidText(), "note", "secret", senderDialog_);
  TransferRef sender(TSIPFileTransfer::StartSending(request));
  ASSERT_TRUE(sender);
  EXPECT_EQ(sender->OfferFileName(), "site.kvp");
  EXPECT_EQ(sender->GetSize(), 5);
  EXPECT_EQ(sender->GetRole(), TSIPFileTransfer::kSender);
  EXPECT_EQ(sender->Cancel(), 1);
  EXPECT_EQ(senderDialog_->cancelled, request.guid);
  // Cancelling stops the transfer for good, also before its data phase.
  EXPECT_EQ(sender->GetState(), TSIPFileTransfer::kSendFailed);
  EXPECT_EQ(sender->GetOutcome(), TransferOutcome::kFailed);
  EXPECT_EQ(senderDialog_->ends, 1);

  request.path = (root_ / "missing.bin").string();
  EXPECT_EQ(TSIPFileTransfer::StartSending(request), nullptr);
}

// A file under the guid that no transfer of this run made (an earlier
// run's): a client's receiver takes it as its part, and one longer than the
// offer, no beginning of this file, starts over; a server cannot tell whose
// it is, so its receiver refuses the offer and leaves the file as it is.
TEST_F(FileChannel, AFileOfAnEarlierRunIsAClientsPartAndNoServersToTouch) {
  const struct {
    const char* what;
    bool server;
    size_t held;
    int64_t position;  // -1: refused
    size_t after;
  } cases[] = {
      {"a client's part", false, 3, 3, 3},
      {"a client's stale file longer than the offer", false, 100, 0, 0},
      {"a server's", true, 3, -1, 3},
  };
  fs::create_directories(root_ / "FileTmp");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string guid = NewGuidText();
    WriteFile(Received(guid), std::string(c.held, 'z'));
    TransferRef receiver = c.server ? Receive(guid, 4) : ReceiveConnecting(guid, 4, "alice", "secret");
    if (c.position < 0) {
      EXPECT_EQ(receiver->GetState(), TSIPFileTransfer::kReceiveFailed);
      EXPECT_NE(receiver->Refusal(), "");
    } else {
      EXPECT_EQ(receiver->AcceptPosition(), c.position);
    }
    EXPECT_EQ(fs::file_size(Received(guid)), c.after);
  }
}

std::string Sha256Of(const std::string& bytes) {
  kvtest::Sha256 digest;
  digest.Update(bytes.data(), bytes.size());
  return digest.HexDigest();
}

TEST_F(FileChannel, AWaitingSenderStreamsToItsAddresseeWhoConnects) {
  const std::string content = PatternBytes(6 * 1024 * 1024 + 5, 21);
  WriteFile(root_ / "source.bin", content);
  const std::string guid = NewGuidText();
  TransferRef sender = SendWaiting(root_ / "source.bin", guid, "bob");
  ASSERT_TRUE(sender);
  EXPECT_EQ(sender->GetOutcome(), TransferOutcome::kRunning);
  // Only the receiver's own login binds it; it may come before the
  // acceptance is read.
  TransferRef receiver = ReceiveConnecting(guid, static_cast<int64_t>(content.size()), "bob", "hunter2");
  sender->OnAcceptance("127.0.0.1", 0, false);
  ASSERT_TRUE(receiver->WaitUntilEnded(kPatience));
  ASSERT_TRUE(sender->WaitUntilEnded(kPatience));
  EXPECT_EQ(receiver->GetOutcome(), TransferOutcome::kDone);
  EXPECT_EQ(sender->GetOutcome(), TransferOutcome::kDone);
  EXPECT_EQ(sender->GetProgress(), 100);
  EXPECT_EQ(receiver->GetProgress(), 100);
  EXPECT_EQ(senderDialog_->ends, 1);
  EXPECT_EQ(receiverDialog_->ends, 1);
  EXPECT_EQ(kvtest::Sha256OfFile(Received(guid).string()), Sha256Of(content));
  EXPECT_STREQ(receiver->GetFilePath(), Received(guid).c_str());
}

TEST_F(FileChannel, AnotherUserCannotBindAWaitingSender) {
  WriteFile(root_ / "source.bin", "0123456789");
  const std::string guid = NewGuidText();
  TransferRef sender = SendWaiting(root_ / "source.bin", guid, "bob");
  RawPeer alice(listener_->Port());
  EXPECT_EQ(alice.LogInAndBind("alice", "secret", guid), "403 Forbidden\n");
  // bob still can.
  TransferRef receiver = ReceiveConnecting(guid, 10, "bob", "hunter2");
  ASSERT_TRUE(sender->WaitUntilEnded(kPatience));
  EXPECT_EQ(sender->GetOutcome(), TransferOutcome::kDone);
  EXPECT_EQ(ReadFile(Received(guid)), "0123456789");
}

TEST_F(FileChannel, TheSenderIsDoneOnlyWhenTheReceiverClosesHoldingEveryByte) {
  const std::string content = PatternBytes(5000, 4);
  WriteFile(root_ / "source.bin", content);
  struct Case {
    const char* name;
    size_t readBeforeClose;
    TransferOutcome outcome;
  };
  for (const Case& c : {Case{"closed holding all", content.size(), TransferOutcome::kDone},
                        Case{"closed half-way", 100, TransferOutcome::kFailed}}) {
    SCOPED_TRACE(c.name);
    const std::string guid = NewGuidText();
    TransferRef sender = SendWaiting(root_ / "source.bin", guid, "bob");
    RawPeer bob(listener_->Port());
    ASSERT_EQ(bob.LogInAndBind("bob", "hunter2", guid), "200 OK\n");
    const std::string got = bob.ReadBytes(c.readBeforeClose);
    if (c.outcome == TransferOutcome::kDone) {
      EXPECT_TRUE(got == content);
      // Every byte is out, but the receiver has not said it holds them.
      EXPECT_FALSE(sender->WaitUntilEnded(200));
    }
    bob.Close();
    ASSERT_TRUE(sender->WaitUntilEnded(kPatience));
    EXPECT_EQ(sender->GetOutcome(), c.outcome);
  }
}

TEST_F(FileChannel, NobodyConnectingOrASilentPeerFailsTheTransferWhenTheWaitRunsOut) {
  WriteFile(root_ / "source.bin", "abc");
  TransferPace quick;
  quick.idleTimeoutMs = 100;
  TransferRef unclaimed = SendWaiting(root_ / "source.bin", NewGuidText(), "bob", quick);
  ASSERT_TRUE(unclaimed->WaitUntilEnded(kPatience));
  EXPECT_EQ(unclaimed->GetOutcome(), TransferOutcome::kFailed);
  EXPECT_EQ(unclaimed->GetState(), TSIPFileTransfer::kSendFailed);

  // Bound, but the receiver never closes: the sender gives up as well. The
  // same wait covers the bind, so it is long enough for a login on a loaded
  // machine (100 ms ran out before the bind under a load of 24).
  TransferPace patient;
  patient.idleTimeoutMs = 3000;
  const std::string guid = NewGuidText();
  TransferRef silent = SendWaiting(root_ / "source.bin", guid, "bob", patient);
  RawPeer bob(listener_->Port());
  ASSERT_EQ(bob.LogInAndBind("bob", "hunter2", guid), "200 OK\n");
  ASSERT_TRUE(silent->WaitUntilEnded(kPatience));
  EXPECT_EQ(silent->GetOutcome(), TransferOutcome::kFailed);
}

TEST_F(FileChannel, AReceiverCutOffResumesWithTheSameGuidAndSkipsWhatItHeld) {
  const std::string content = PatternBytes(4 * 1024 * 1024 + 99, 5);
  WriteFile(root_ / "source.bin", content);
  const std::string guid = NewGuidText();
  {
    TransferPace slow;
    slow.sendBytesPerSecond = 4 * 1024 * 1024;  // about a second for the file
    TransferRef sender = SendWaiting(root_ / "source.bin", guid, "bob", slow);
    TransferRef receiver = ReceiveConnecting(guid, static_cast<int64_t>(content.size()), "bob", "hunter2");
    while (receiver->GetProgress() < 10) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    receiver->Stop();  // the client goes away half-way
    ASSERT_TRUE(receiver->WaitUntilEnded(kPatience));
    ASSERT_TRUE(sender->WaitUntilEnded(kPatience));
    EXPECT_EQ(receiver->GetOutcome(), TransferOutcome::kFailed);
    EXPECT_EQ(sender->GetOutcome(), TransferOutcome::kFailed);
  }
  const auto held = static_cast<int64_t>(fs::file_size(Received(guid)));
  ASSERT_GT(held, 0);
  ASSERT_LT(held, static_cast<int64_t>(content.size()));

  TransferRef sender = SendWaiting(root_ / "source.bin", guid, "bob");
  TransferRef receiver = ReceiveConnecting(guid, static_cast<int64_t>(content.size()), "bob", "hunter2");
  EXPECT_EQ(receiver->AcceptPosition(), held);
  ASSERT_TRUE(receiver->WaitUntilEnded(kPatience));
  ASSERT_TRUE(sender->WaitUntilEnded(kPatience));
  EXPECT_EQ(receiver->GetOutcome(), TransferOutcome::kDone);
  EXPECT_EQ(sender->GetOutcome(), TransferOutcome::kDone);
  EXPECT_EQ(kvtest::Sha256OfFile(Received(guid).string()), Sha256Of(content));
}

TEST_F(FileChannel, CancelStopsBothEndsAndTheReceiverDropsItsPartButNeverAWholeFile) {
  const std::string content = PatternBytes(2 * 1024 * 1024, 9);
  WriteFile(root_ / "source.bin", content);
  const std::string guid = NewGuidText();
  TransferPace slow;
  slow.sendBytesPerSecond = 1024 * 1024;
  TransferRef sender = SendWaiting(root_ / "source.bin", guid, "bob", slow);
  TransferRef receiver = ReceiveConnecting(guid, static_cast<int64_t>(content.size()), "bob", "hunter2");
  while (receiver->GetProgress() < 5) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(receiver->Cancel(), 1);
  EXPECT_EQ(receiverDialog_->cancelled, guid);  // the peer is told
  ASSERT_TRUE(receiver->WaitUntilEnded(kPatience));
  ASSERT_TRUE(sender->WaitUntilEnded(kPatience));
  EXPECT_EQ(sender->GetOutcome(), TransferOutcome::kFailed);
  EXPECT_FALSE(fs::exists(Received(guid)));

  // A done receiver keeps its file whatever comes after.
  const std::string small = NewGuidText();
  WriteFile(root_ / "small.bin", "xyz");
  TransferRef smallSender = SendWaiting(root_ / "small.bin", small, "bob");
  TransferRef done = ReceiveConnecting(small, 3, "bob", "hunter2");
  ASSERT_TRUE(done->WaitUntilEnded(kPatience));
  ASSERT_EQ(done->GetOutcome(), TransferOutcome::kDone);
  done->Cancel();
  done->Abort();
  EXPECT_EQ(done->GetOutcome(), TransferOutcome::kDone);
  EXPECT_EQ(ReadFile(Received(small)), "xyz");
}

TEST_F(FileChannel, TheSendRateSeamThrottlesASenderWhosePaceNamesNone) {
  const std::string content = PatternBytes(600 * 1024, 9);
  WriteFile(root_ / "source.bin", content);
  const std::string guid = NewGuidText();
  const auto start = std::chrono::steady_clock::now();
  ::setenv("KV_TEST_FILE_SEND_RATE", "1048576", 1);
  TransferRef sender = SendWaiting(root_ / "source.bin", guid, "bob");
  ::unsetenv("KV_TEST_FILE_SEND_RATE");  // read once, as the sender starts
  TransferRef receiver = ReceiveConnecting(guid, static_cast<int64_t>(content.size()), "bob", "hunter2");
  ASSERT_TRUE(receiver->WaitUntilEnded(kPatience));
  ASSERT_TRUE(sender->WaitUntilEnded(kPatience));
  EXPECT_EQ(sender->GetOutcome(), TransferOutcome::kDone);
  EXPECT_EQ(kvtest::Sha256OfFile(Received(guid).string()), Sha256Of(content));
  // 600 KB at 1 MB a second cannot take less than about 0.59 s (a floor:
  // a slow machine only takes longer).
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(550));
}

// The file port's login deadline and a transfer's timeout at a fifth of
// the product's (10 s and 30 s), their ratio kept, so that a flood that
// would outlast the one outlasts the other here too.
class FileChannelUnderFlood : public FileChannel {
 protected:
  int LoginTimeoutMs() const override { return 2000; }
  static TransferPace Pace() {
    TransferPace pace;
    pace.idleTimeoutMs = 6000;
    return pace;
  }
};

// Eight machines each hold 64 silent connections to the file port, more
// than its logins served and its waiting places together, and open a new
// one whenever the server closes one. alice's transfer must still get its
// connection served and arrive whole before its timeout.
TEST_F(FileChannelUnderFlood, SilentConnectionsOfEightAddressesLeaveATransferItsConnection) {
  ASSERT_TRUE(testing::EnsureOpenFiles(4096)) << "the test needs 4096 descriptors (ulimit -n)";
  std::vector<std::string> sources;
  for (int i = 11; i <= 18; ++i) sources.push_back("127.0.0." + std::to_string(i));
  testing::SilentConnections flood(listener_->Port(), sources, 64);
  // alice comes once the flood's first connections had their grace: until
  // then every place is held by a connection in its first round trip, as
  // hers would be, and a newcomer finds none.
  std::this_thread::sleep_for(std::chrono::milliseconds(TSIPFileListener::kLoginGraceMs + 300));

  const std::string content = PatternBytes(2 * 1024 * 1024 + 3, 17);
  WriteFile(root_ / "source.bin", content);
  const std::string guid = NewGuidText();
  const auto start = std::chrono::steady_clock::now();
  TransferRef receiver = Receive(guid, static_cast<int64_t>(content.size()), "alice", Pace());
  TransferRef sender = Send(root_ / "source.bin", guid, Pace());
  ASSERT_TRUE(sender);
  ASSERT_TRUE(receiver->WaitUntilEnded(kPatience));
  ASSERT_TRUE(sender->WaitUntilEnded(kPatience));
  const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  RecordProperty("TransferSecondsUnderFlood", std::to_string(took));
  RecordProperty("FloodConnectionsReopened", std::to_string(flood.Reopened()));
  EXPECT_EQ(receiver->GetOutcome(), TransferOutcome::kDone);
  EXPECT_EQ(sender->GetOutcome(), TransferOutcome::kDone);
  EXPECT_EQ(kvtest::Sha256OfFile(Received(guid).string()), Sha256Of(content));
}

// A sender's link slower than its buffers: a relay, a VPN or a proxy between
// it and its receiver takes the file at once and hands it on at the link's
// pace, or the sender's own queue drains at that pace. Either way every byte
// left the sender long before its receiver holds them and closes, and the
// sender's idle timeout (a second here) must not count that time as silence.
class FileChannelOnAThinLink : public FileChannel {
 protected:
  static TransferPace Pace() {
    TransferPace pace;
    pace.idleTimeoutMs = 1000;
    return pace;
  }
};

// The lossy relay of the test tree at 16 kB/s: 48 kB take 3 s to drain
// from it after the sender's last byte, three times the idle timeout and
// within the floor pace's 6 s.
TEST_F(FileChannelOnAThinLink, ASenderWaitsForTheCloseWhileARelayHandsOnItsLastBytes) {
  const std::string content = PatternBytes(48 * 1024, 31);
  WriteFile(root_ / "source.bin", content);
  const std::string guid = NewGuidText();
  testing::LossyRelayRun relay(listener_->Port(), listener_->Port(), {"--tcp-rate", "16384"});
  ASSERT_TRUE(relay.Started());
  TransferRef sender = SendWaiting(root_ / "source.bin", guid, "bob", Pace());
  RawPeer bob(relay.TcpPort());
  ASSERT_EQ(bob.LogInAndBind("bob", "hunter2", guid), "200 OK\n");
  EXPECT_TRUE(bob.ReadBytes(content.size()) == content);
  bob.Close();
  ASSERT_TRUE(sender->WaitUntilEnded(kPatience));
  EXPECT_EQ(sender->GetOutcome(), TransferOutcome::kDone) << "the sender gave up before its receiver held the file";
}

// No relay: the receiver takes 1 kB every quarter of a second through a
// small window, so the file waits in the sender's own send queue, which
// shrinks all along. 24 kB take about 6 s, longer than the floor pace's
// 3 s, the queue's movement keeps the sender waiting.
TEST_F(FileChannelOnAThinLink, AShrinkingSendQueueKeepsTheSenderWaiting) {
  const std::string content = PatternBytes(24 * 1024, 37);
  WriteFile(root_ / "source.bin", content);
  const std::string guid = NewGuidText();
  TransferRef sender = SendWaiting(root_ / "source.bin", guid, "bob", Pace());
  RawPeer bob(listener_->Port(), nullptr, 20000, 2048);
  ASSERT_EQ(bob.LogInAndBind("bob", "hunter2", guid), "200 OK\n");
  std::string got;
  while (got.size() < content.size()) {
    const std::string piece = bob.ReadBytes(std::min<size_t>(1024, content.size() - got.size()));
    if (piece.empty()) break;
    got += piece;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));  // the link's pace
  }
  EXPECT_TRUE(got == content) << got.size() << " of " << content.size() << " bytes";
  bob.Close();
  ASSERT_TRUE(sender->WaitUntilEnded(kPatience));
  EXPECT_EQ(sender->GetOutcome(), TransferOutcome::kDone) << "the sender gave up while its queue drained";
}

// A receiver whose sender gave up may go on receiving for a while (a client
// keeps its transfers when its dialog ends; its bytes drain from a relay).
// The same user's offer of the guid, from a new dialog, takes its place: it
// stops and the new one resumes from what it held, where the offer used to
// be refused as "still under way". Another user's offer of the guid is
// still refused and stops nothing.
TEST_F(FileChannel, AReceiverStillRunningGivesWayToItsUsersNewOfferOfTheGuid) {
  const std::string content = PatternBytes(100000, 41);
  WriteFile(root_ / "source.bin", content);
  const std::string guid = NewGuidText();
  TransferRef first = Receive(guid, static_cast<int64_t>(content.size()));
  RawPeer alice(listener_->Port());
  ASSERT_EQ(alice.LogInAndBind("alice", "secret", guid), "200 OK\n");
  alice.Send(content.substr(0, 30000));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatience);
  while (first->GetProgress() < 30 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(first->GetProgress(), 30);

  TransferRef stranger = Receive(guid, static_cast<int64_t>(content.size()), "bob");
  EXPECT_EQ(stranger->GetState(), TSIPFileTransfer::kReceiveFailed);
  EXPECT_EQ(stranger->Refusal(), "its guid is another user's");
  EXPECT_EQ(first->GetOutcome(), TransferOutcome::kRunning);

  TransferRef again = Receive(guid, static_cast<int64_t>(content.size()));
  ASSERT_NE(again->GetState(), TSIPFileTransfer::kReceiveFailed) << again->Refusal();
  EXPECT_EQ(again->AcceptPosition(), 30000);
  EXPECT_EQ(first->GetOutcome(), TransferOutcome::kFailed);
  EXPECT_TRUE(alice.ClosedByServer());
  TransferRef sender = Send(root_ / "source.bin", guid);
  ASSERT_TRUE(again->WaitUntilEnded(kPatience));
  EXPECT_EQ(again->GetOutcome(), TransferOutcome::kDone);
  EXPECT_TRUE(ReadFile(Received(guid)) == content);
}

// An offer of a file that a receiver of this process already holds whole
// (its sender, on the other side, gave up before it saw the close) is
// answered at the whole length and done at once: nothing is fetched again,
// by a receiver that waits for its sender or one that connects.
TEST_F(FileChannel, AnOfferOfAFileHeldWholeIsDoneAtOnceWithoutItsBytesAgain) {
  const std::string guid = NewGuidText();
  {
    TransferRef first = Receive(guid, 3);
    RawPeer alice(listener_->Port());
    ASSERT_EQ(alice.LogInAndBind("alice", "secret", guid), "200 OK\n");
    alice.Send("xyz");
    ASSERT_TRUE(first->WaitUntilEnded(kPatience));
    ASSERT_EQ(first->GetOutcome(), TransferOutcome::kDone);
  }
  TransferRef waiting = Receive(guid, 3);
  EXPECT_EQ(waiting->AcceptPosition(), 3);
  EXPECT_EQ(waiting->GetOutcome(), TransferOutcome::kDone);
  EXPECT_EQ(waiting->GetProgress(), 100);
  EXPECT_EQ(TSIPFileTransfer::FindWaiting(guid, this), nullptr) << "it waits for a connection it does not need";

  WriteFile(root_ / "abc.bin", "abc");
  const std::string held = NewGuidText();
  {
    TransferRef sender = SendWaiting(root_ / "abc.bin", held, "alice");
    TransferRef receiver = ReceiveConnecting(held, 3, "alice", "secret");
    ASSERT_TRUE(receiver->WaitUntilEnded(kPatience));
    ASSERT_EQ(receiver->GetOutcome(), TransferOutcome::kDone);
  }
  TransferRef connecting = ReceiveConnecting(held, 3, "alice", "secret");
  EXPECT_EQ(connecting->AcceptPosition(), 3);
  EXPECT_EQ(connecting->GetOutcome(), TransferOutcome::kDone) << "it connects to fetch what it holds";
  EXPECT_EQ(ReadFile(Received(held)), "abc");
}

TEST(FileChannelSeams, TheSendRateIsAPositiveDecimalElseNone) {
  const struct {
    const char* value;
    int64_t rate;
  } cases[] = {{"1048576", 1048576}, {"1", 1}, {"", 0}, {"0", 0}, {"-5", 0}, {"fast", 0}, {"12x", 0}};
  for (const auto& c : cases) {
    ::setenv("KV_TEST_FILE_SEND_RATE", c.value, 1);
    EXPECT_EQ(SeamSendBytesPerSecond(), c.rate) << c.value;
  }
  ::unsetenv("KV_TEST_FILE_SEND_RATE");
  EXPECT_EQ(SeamSendBytesPerSecond(), 0);
}

TEST(FilePortOption, PlainDecimalWithDefault) {
  EXPECT_EQ(FilePortOfOption(""), kDefaultFilePort);
  EXPECT_EQ(FilePortOfOption("6000"), 6000);
  EXPECT_EQ(FilePortOfOption("0"), 0);
  EXPECT_EQ(FilePortOfOption("70000"), std::nullopt);
  EXPECT_EQ(FilePortOfOption("50x"), std::nullopt);
}

}  // namespace
}  // namespace TSIP
