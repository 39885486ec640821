// Chat relays per second through the middle of a remote session: 50
// transport-level clients logged in on loopback, each sending to the next
// round a ring with one message in flight per addressee, every message
// counted at its addressee (none lost, none doubled). The anchor in the
// middle is a plain UDP forwarder that answers 200 and relays the
// acknowledgement; the remote server's window, with its message model, is
// measured with the same clients beside it, and the bare connection base
// relaying as a server shows the transport's share of the server's time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_round.h"
#include "bench/remote_bench_clients.h"
#include "bench/remote_bench_server.h"
#include "bench/udp_forwarder.h"
#include "collaboration/messages/history_journal.h"
#include "transport/connection/inter_connection.h"

namespace {

// A small round: 5 clients, 20 messages each.
const int kClients = bench::Measured(50, 5);
const int kMessagesPerClient = bench::Measured(200, 20);

// The server's thread handles its queue, and sleeps only while it is empty.
void PumpServer() { bench::TRemoteBenchServer::Pump(std::chrono::milliseconds(2)); }

void ReportRun(benchmark::State& state, const bench::TRemoteBenchClients::Result& result) {
  state.SetIterationTime(result.seconds);
  state.counters["relays_per_s"] = result.PerSecond();
  state.counters["delivered"] = static_cast<double>(result.delivered);
  state.counters["lost"] = static_cast<double>(result.lost);
  state.counters["doubled"] = static_cast<double>(result.doubled);
  if (result.lost != 0 || result.doubled != 0)
    state.SkipWithError(("lost " + std::to_string(result.lost) + ", doubled " + std::to_string(result.doubled)).c_str());
}

void BM_RelayThroughPlainForwarder(benchmark::State& state) {
  for (auto _ : state) {
    bench::TUdpForwarder forwarder;
    if (!forwarder.Start()) return state.SkipWithError("the forwarder has no socket");
    bench::TRemoteBenchClients::Options options;
    options.port = forwarder.Port();
    options.count = kClients;
    bench::TRemoteBenchClients clients(options);
    if (!clients.LogIn(std::chrono::seconds(20))) return state.SkipWithError("clients did not log in");
    ReportRun(state, clients.Run(kMessagesPerClient, std::chrono::seconds(120)));
  }
}
BENCHMARK(BM_RelayThroughPlainForwarder)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The connection base as a server relays: its user table answers the
// logins, every chat message is queued to its addressee as the logged-in
// sender. No message model, no history: the transport's own share of what
// the remote server does.
class TRelayConnection final : public TSIP::TInterConnection {
 public:
  using TInterConnection::TInterConnection;
  ~TRelayConnection() override { StopServer(); }
  int GetUserPassword(const char* user, char* password) override {
    std::string stored;
    if (!LookupStoredText(user, &stored) || stored.size() > 127) return 0;
    stored.copy(password, stored.size());
    password[stored.size()] = 0;
    return 1;
  }
  void OnTextMessage(const std::string& sender, const std::string& addressee, const std::string& text) override {
    QueueTextMessage(addressee, sender, text);
  }
};

void BM_RelayThroughTransportServer(benchmark::State& state) {
  for (auto _ : state) {
    TSIP::TConnectionSetup setup;
    setup.bindAddress = "127.0.0.1";
    setup.hostName = "127.0.0.1";
    setup.serverPort = 0;
    setup.terminalOptions.emplace("FilePort", "0");
    TRelayConnection server(nullptr, setup);
    if (server.StartServer("job") != 0) return state.SkipWithError("the server terminal has no socket");
    bench::TRemoteBenchClients::Options options;
    options.port = server.ServerTerminal()->LocalPort();
    options.count = kClients;
    for (int i = 0; i < kClients; ++i) server.AddUser(options.user(i), options.password);
    bench::TRemoteBenchClients clients(options);
    if (!clients.LogIn(std::chrono::seconds(20), PumpServer)) return state.SkipWithError("clients did not log in");
    ReportRun(state, clients.Run(kMessagesPerClient, std::chrono::seconds(120), PumpServer));
  }
}
BENCHMARK(BM_RelayThroughTransportServer)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The remote server: the server window of a job with a right for each
// client, every message entering its message model as transit and marked
// sent when the addressee acknowledged it.
void BM_RelayThroughRemoteServer(benchmark::State& state) {
  for (auto _ : state) {
    bench::TRemoteBenchClients::Options options;
    options.count = kClients;
    std::vector<std::string> users;
    for (int i = 0; i < kClients; ++i) users.push_back(options.user(i));
    bench::TRemoteBenchServer server;
    if (!server.Start(users, options.password)) return state.SkipWithError(server.Error().c_str());
    options.port = server.Port();
    options.job = server.JobName();
    bench::TRemoteBenchClients clients(options);
    if (!clients.LogIn(std::chrono::seconds(20), PumpServer)) return state.SkipWithError("clients did not log in");
    const auto result = clients.Run(kMessagesPerClient, std::chrono::seconds(120), PumpServer);
    // The last acknowledgements reach the model just after their messages
    // reached the clients.
    const uint64_t expected = static_cast<uint64_t>(kClients) * kMessagesPerClient;
    const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto history = server.CountHistory();
    while (history.sent < expected && std::chrono::steady_clock::now() < patience) {
      PumpServer();
      history = server.CountHistory();
    }
    state.counters["history_transit"] = static_cast<double>(history.transit);
    state.counters["history_sent"] = static_cast<double>(history.sent);
    ReportRun(state, result);
    if (history.transit != expected || history.sent != expected)
      state.SkipWithError(("the history holds " + std::to_string(history.transit) + " relayed messages, " +
                           std::to_string(history.sent) + " marked sent, of " + std::to_string(expected))
                              .c_str());
  }
}
BENCHMARK(BM_RelayThroughRemoteServer)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// A server's start reads the chat history's journal a kill left. Damaged
// once (in its middle), or in many places, it is read in one pass either
// way: damage at every hundredth record may cost no more than damage at
// one. Each damaged record has its length word raised past the file's end
// and a byte of its text hit, the damage whose reading once searched the
// rest of the file.
const int kJournalMessages = bench::Measured(100000, 1000);

void ReadDamagedJournal(benchmark::State& state, int every) {
  const std::string folder = bench::NewRunFolder("bench-journal-");
  if (folder.empty()) return state.SkipWithError("no folder for the journal");
  const std::string path = folder + "/history.journal";
  std::string bytes = JournalBeginning(EmptyHistoryFingerprint());
  int damaged = 0;
  for (int n = 1; n <= kJournalMessages; ++n) {
    MessageFields fields;
    fields.from = "alice";
    fields.to = "bob";
    fields.text = "Messpunkt " + std::to_string(n) + " aufgenommen, Ölçüm tamam";
    fields.time = MessageTimeNow();
    const size_t begin = bytes.size();
    bytes += JournalMessageRecord(static_cast<uint64_t>(n), fields);
    if (n % every == every / 2) {
      bytes[begin + 2] = static_cast<char>(bytes[begin + 2] ^ 0x01);  // 65,536 longer
      bytes[bytes.size() - 3] = static_cast<char>(bytes[bytes.size() - 3] ^ 0x20);
      ++damaged;
    }
  }
  std::FILE* out = std::fopen(path.c_str(), "wb");
  const bool written = out != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  if (out != nullptr) std::fclose(out);
  size_t read = 0;
  if (written) {
    for (auto _ : state) {
      THistoryJournal journal;
      ReadHistoryJournal(path, &journal);
      read = journal.messages.size();
    }
  }
  std::remove(path.c_str());
  std::remove(folder.c_str());
  if (!written) return state.SkipWithError("the journal could not be written");
  state.counters["messages_read"] = static_cast<double>(read);
  state.counters["records_damaged"] = damaged;
  state.counters["MB_per_s"] = benchmark::Counter(static_cast<double>(bytes.size()) / (1 << 20),
                                                  benchmark::Counter::kIsIterationInvariantRate);
  if (read != static_cast<size_t>(kJournalMessages - damaged))
    state.SkipWithError(("read " + std::to_string(read) + " messages, not the " +
                         std::to_string(kJournalMessages - damaged) + " whole ones")
                            .c_str());
}

// A loaded machine's figure: the median of five, with the fastest and
// slowest beside it.
const int kJournalRepetitions = bench::Measured(5, 1);

void JournalStatistics(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)
      ->Repetitions(kJournalRepetitions)
      ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
      ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
}

void BM_ReadJournalDamagedOnce(benchmark::State& state) { ReadDamagedJournal(state, kJournalMessages); }
BENCHMARK(BM_ReadJournalDamagedOnce)->Apply(JournalStatistics);

void BM_ReadJournalDamagedInManyPlaces(benchmark::State& state) { ReadDamagedJournal(state, 100); }
BENCHMARK(BM_ReadJournalDamagedInManyPlaces)->Apply(JournalStatistics);

}  // namespace

BENCHMARK_MAIN();
