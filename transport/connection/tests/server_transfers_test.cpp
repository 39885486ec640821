// Offers a server receives from a client that never sends the files, judged
// from outside by the Python peer: the server accepts them within one
// user's bound and answers the rest with Cancel, and once the offering
// dialog ends nothing of them stays but the small record of each transfer.
#include <algorithm>
#include <iterator>

#include "platform/com/guid_text.h"
#include "transport/connection/tests/outside_client_fixture.h"
#include "transport/files/file_tmp_folder.h"
#include "transport/files/receive_budget.h"

namespace TSIP::testing {
namespace {

size_t EntriesOf(const fs::path& folder) {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  return error ? 0 : static_cast<size_t>(std::distance(entries, fs::directory_iterator()));
}
size_t ThreadCount() { return EntriesOf("/proc/self/task"); }
size_t DescriptorCount() { return EntriesOf("/proc/self/fd"); }

size_t LinesStartingWith(const std::string& text, const std::string& start) {
  size_t count = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) count += line.rfind(start, 0) == 0;
  return count;
}

std::vector<std::string> GuidsOf(const std::string& text, const std::string& start) {
  std::vector<std::string> guids;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find("guid=");
    if (line.rfind(start, 0) == 0 && at != std::string::npos) guids.push_back(line.substr(at + 5, 38));
  }
  return guids;
}

class ServerTransfers : public OutsideClient {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kv_server_transfers_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    SetFileTmpFolder((root_ / "FileTmp").string());
    OutsideClient::SetUp();
  }
  void TearDown() override {
    OutsideClient::TearDown();
    SetFileTmpFolder("");
    fs::remove_all(root_);
  }
  // A receiver waits for its sender as long as in the product: only the
  // end of the offering dialog may end it early.
  void Configure(TConnectionSetup& setup) override { setup.terminalOptions.erase("FileTimeout"); }

  fs::path root_;
};

TEST_F(ServerTransfers, OffersBeyondAUsersBoundAreCancelledAndNothingOfThemOutlivesTheDialog) {
  // A first login and BYE starts whatever threads the server keeps for
  // every peer, so that what follows counts only the offers.
  StartPeer("alice", "secret", {"login", "bye"});
  ASSERT_EQ(FinishPeer(), 0) << Report();
  const size_t threads = ThreadCount();
  const size_t descriptors = DescriptorCount();

  const struct {
    int offers;
    int64_t size;
    size_t accepted;
  } cases[] = {
      {300, 1000, kMaxOffersInFlightPerUser},
      {3, 0x7FFFFFFF, static_cast<size_t>(kMaxBytesInFlightPerUser / 0x7FFFFFFF)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.offers) + " offers of " + std::to_string(c.size) + " bytes");
    StartPeer("alice", "secret",
              {"login", "offer " + std::to_string(c.offers) + " " + std::to_string(c.size), "idle 0.5", "bye"});
    ASSERT_EQ(FinishPeer(), 0) << Report();
    const std::string report = Report();
    EXPECT_EQ(LinesStartingWith(report, "notify AcceptFile "), c.accepted) << report;
    EXPECT_EQ(LinesStartingWith(report, "notify Cancel "), c.offers - c.accepted) << report;

    // After the BYE: no worker, descriptor or part in FileTmp is left ...
    EXPECT_TRUE(PumpUntil(
        [&] { return ThreadCount() <= threads && DescriptorCount() <= descriptors && EntriesOf(root_ / "FileTmp") == 0; },
        std::chrono::seconds(10)))
        << ThreadCount() << " threads (" << threads << " before), " << DescriptorCount() << " descriptors ("
        << descriptors << " before), " << EntriesOf(root_ / "FileTmp") << " files in FileTmp";
    // ... but what became of each accepted offer can still be asked.
    for (const std::string& guid : GuidsOf(report, "notify AcceptFile ")) {
      std::string status;
      int percent = -1;
      EXPECT_EQ(server_->GetFileTransferState(kv::GuidFromText(guid).value_or(GUID_NULL), &status, &percent), 1);
      EXPECT_EQ(status, kTransferFailed);
    }
  }
}

// Receivers that fail at once (their sender never comes), so that each
// offer ends before the next arrives.
class ServerTransferRecords : public ServerTransfers {
 protected:
  void Configure(TConnectionSetup& setup) override { setup.terminalOptions["FileTimeout"] = "1"; }
};

TEST_F(ServerTransferRecords, AUserKeepsTheRecordsOfHisNewestEndedTransfersOnly) {
  const int offers = static_cast<int>(kEndedTransfersKept) + 8;
  StartPeer("alice", "secret", {"login", "offer " + std::to_string(offers) + " 10", "idle 0.2", "offer 1 10", "bye"});
  ASSERT_EQ(FinishPeer(), 0) << Report();
  const std::vector<std::string> accepted = GuidsOf(Report(), "notify AcceptFile ");
  ASSERT_GT(accepted.size(), kEndedTransfersKept + 1) << Report();
  std::vector<int> known;
  for (const std::string& guid : accepted)
    known.push_back(server_->GetFileTransferState(kv::GuidFromText(guid).value_or(GUID_NULL), nullptr, nullptr));
  // The oldest are forgotten, the newest kept.
  const auto firstKnown = std::find(known.begin(), known.end(), 1);
  EXPECT_TRUE(std::all_of(known.begin(), firstKnown, [](int state) { return state == -1; }));
  EXPECT_TRUE(std::all_of(firstKnown, known.end(), [](int state) { return state == 1; }));
  EXPECT_GE(static_cast<size_t>(known.end() - firstKnown), kEndedTransfersKept);
  EXPECT_LE(static_cast<size_t>(known.end() - firstKnown), kEndedTransfersKept + 1);
}

}  // namespace
}  // namespace TSIP::testing
