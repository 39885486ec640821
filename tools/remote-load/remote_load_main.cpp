// The remote collaboration under load, on loopback: a `kvhost session`
// server job, N transport-level clients in this process and two
// `kvhost session` clients (alice and bob). The clients send M chat
// messages between random pairs through the server, and the server sends F
// files of 1 KB to 20 MB, fed to its session as `send-file` lines; alice and
// bob chat and receive some of the files too, sent once the server sees
// them online. The run holds when every message arrived exactly once
// (counted by text at its addressee), every received file has the sent
// file's SHA-256 (sha256sum), the server's resident memory after the run
// and an idle spell stays within its start plus the allowance, every phase
// ends within its time limit, and every kvhost session ends with exit 0.
//
//   remote_load --kvhost PATH --modules DIR [--work DIR] [--clients N] [--messages M] [--files F]
//               [--largest BYTES] [--session-files K] [--seed S] [--memory-slack-mb MB]
//
// Without --work the run works in a new temporary folder, removed when the
// run held. Exit 0 when the run held, 1 when it did not, 2 for a wrong
// command line.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/process/program_help.h"
#include "platform/ui/dispatcher.h"
#include "tools/remote-load/load_clients.h"
#include "tools/remote-load/load_files.h"
#include "tools/remote-load/session_lines.h"
#include "tools/remote-load/session_process.h"
#include "transport/files/file_tmp_folder.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace remote_load {
namespace {

struct Options {
  std::string kvhost;
  std::string modules;
  std::string work;
  int clients = 50;
  int messages = 10000;
  int files = 100;
  uint64_t smallest = 1024;
  uint64_t largest = 20u << 20;
  int session_files = 5;  // files each of alice and bob receive
  int session_chat = 5;   // messages each of alice and bob sends the other
  uint64_t seed = 1;
  uint64_t memory_slack = 32u << 20;
  int idle_seconds = 5;
  // Every phase's limit, in seconds.
  int login_limit = 60;
  int chat_limit = 120;
  int file_limit = 600;
  int quit_limit = 60;
};

const char* const kUsage =
    "usage: remote_load --kvhost PATH --modules DIR [--work DIR] [--clients N] [--messages M] [--files F]\n"
    "                   [--largest BYTES] [--session-files K] [--seed S] [--memory-slack-mb MB]\n"
    "                   [--chat-limit S] [--file-limit S]\n";

bool ReadOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (i + 1 >= argc) return false;
    const std::string value = argv[++i];
    char* end = nullptr;
    const unsigned long long number = std::strtoull(value.c_str(), &end, 10);
    const bool is_number = !value.empty() && *end == '\0';
    if (name == "--kvhost") options->kvhost = value;
    else if (name == "--modules") options->modules = value;
    else if (name == "--work") options->work = value;
    else if (!is_number) return false;
    else if (name == "--clients") options->clients = static_cast<int>(number);
    else if (name == "--messages") options->messages = static_cast<int>(number);
    else if (name == "--files") options->files = static_cast<int>(number);
    else if (name == "--largest") options->largest = number;
    else if (name == "--session-files") options->session_files = static_cast<int>(number);
    else if (name == "--seed") options->seed = number;
    else if (name == "--memory-slack-mb") options->memory_slack = number << 20;
    else if (name == "--chat-limit") options->chat_limit = static_cast<int>(number);
    else if (name == "--file-limit") options->file_limit = static_cast<int>(number);
    else return false;
  }
  return !options->kvhost.empty() && !options->modules.empty() && options->clients >= 2 &&
         options->files >= 2 * options->session_files && options->largest >= options->smallest;
}

// The run's report on standard output: one line per phase and figure.
class Report {
 public:
  void Line(const std::string& text) { std::cout << "remote_load: " << text << std::endl; }
  bool Fail(const std::string& text) {
    std::cout << "remote_load: FAILED: " << text << std::endl;
    failed_ = true;
    return false;
  }
  bool Failed() const { return failed_; }

 private:
  bool failed_ = false;
};

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Pumps this thread's queue (the clients' events) until `done` or the limit.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    if (kvui::Pump() == 0) std::this_thread::sleep_for(1ms);
  }
  return true;
}

class Run {
 public:
  Run(Options options, Report& report) : o_(std::move(options)), report_(report) {}

  bool Execute() {
    return Prepare() && StartServer() && LogIn() && Chat() && SendFiles() && Idle() && Finish();
  }

  // A temporary work folder goes after a run that held; one that did not
  // is kept for its transcripts.
  void RemoveWork(bool held) {
    if (!temporary_work_) return;
    if (!held) {
      report_.Line("transcripts and files kept in " + o_.work);
      return;
    }
    std::error_code ec;
    fs::remove_all(o_.work, ec);
  }

  // Ends whatever still runs, by process id.
  void Abandon() {
    clients_.reset();
    for (SessionProcess* session : {&server_, &alice_, &bob_}) session->Kill();
  }

 private:
  std::string Work(const std::string& name) const { return (fs::path(o_.work) / name).string(); }

  // One kvhost command run to its end; false (reported) when it fails.
  bool Kvhost(const std::vector<std::string>& words, const std::string& what) {
    SessionProcess process;
    SessionProcess::Launch launch;
    launch.program = o_.kvhost;
    launch.arguments = {"--registry", Work("registry.reg"), "--quiet"};
    launch.arguments.insert(launch.arguments.end(), words.begin(), words.end());
    launch.environment["KV_USER_DIR"] = Work("setup-user");
    launch.transcript = Work("setup-output.txt");
    launch.errors = Work("setup-errors.txt");
    std::string why;
    if (!process.Start(launch, &why)) return report_.Fail(what + ": " + why);
    process.CloseInput();
    const std::optional<int> code = process.WaitForExit(60s);
    if (!code) process.Kill();
    if (code != 0) return report_.Fail(what + " failed (see " + launch.errors + ")");
    return true;
  }

  bool Prepare() {
    if (o_.work.empty()) {
      char folder[] = "/tmp/remote-load-XXXXXX";
      if (mkdtemp(folder) == nullptr) return report_.Fail("no work folder");
      o_.work = folder;
      temporary_work_ = true;
    }
    std::error_code ec;
    for (const char* folder : {"files", "clients-FileTmp", "setup-user"}) fs::create_directories(Work(folder), ec);
    // Each session has a user folder and a private run folder of its own.
    for (const char* session : {"server", "alice", "bob"})
      for (const char* folder : {"/user", "/run"}) {
        fs::create_directories(Work(std::string(session) + folder), ec);
        fs::permissions(Work(std::string(session) + folder), fs::perms::owner_all, ec);
      }
    report_.Line("work folder " + o_.work);
    for (const char* module : {"VumoData", "KVProject"})
      if (!Kvhost({"reg", "add", (fs::path(o_.modules) / (std::string(module) + ".so")).string()},
                  std::string("registering ") + module))
        return false;
    for (const auto& [folder, job] : {std::pair{"server", "loadjob"}, {"alice", "alice"}, {"bob", "bob"}})
      if (!Kvhost({"project", "new", Work(std::string(folder) + "/" + job + ".kvp"), "--force"},
                  std::string("making the job of ") + folder))
        return false;

    const auto start = Clock::now();
    const std::vector<uint64_t> sizes = FileSizes(static_cast<size_t>(o_.files), o_.smallest, o_.largest);
    uint64_t total = 0;
    // Files of every size go to the clients in this process; alice and bob
    // take theirs from among them, spread over the sizes too.
    std::mt19937_64 random(o_.seed);
    std::set<size_t> for_sessions;
    for (int i = 0; i < 2 * o_.session_files; ++i)
      for_sessions.insert(static_cast<size_t>(i) * sizes.size() / static_cast<size_t>(2 * o_.session_files));
    int session_turn = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "load-%03zu.bin", i + 1);
      SentFile file{name, Work(std::string("files/") + name), sizes[i], ""};
      if (!WriteLoadFile(file.path, file.size, o_.seed * 1000 + i))
        return report_.Fail("cannot write " + file.path);
      if (for_sessions.contains(i)) {
        file.to = (session_turn++ % 2 == 0) ? "alice" : "bob";
      } else {
        file.to = ClientName(static_cast<int>(random() % static_cast<uint64_t>(o_.clients)));
      }
      total += file.size;
      sent_files_.push_back(file);
    }
    std::vector<std::string> paths;
    for (const SentFile& file : sent_files_) paths.push_back(file.path);
    sent_sums_ = Sha256Sums(paths);
    if (sent_sums_.size() != paths.size()) return report_.Fail("sha256sum did not read every file to send");
    report_.Line("prepared " + std::to_string(sent_files_.size()) + " files, " + std::to_string(total >> 20) +
                 " MB, " + std::to_string(sizes.front()) + " to " + std::to_string(sizes.back()) + " bytes, in " +
                 std::to_string(SecondsSince(start)) + " s");
    return true;
  }

  static std::string ClientName(int i) { return "load" + std::to_string(i + 1); }
  static std::string Password(const std::string& user) { return "pw-" + user; }

  SessionProcess::Launch SessionLaunch(const std::string& name, const std::string& job,
                                       const std::vector<std::string>& extra) const {
    SessionProcess::Launch launch;
    launch.program = o_.kvhost;
    launch.arguments = {"--registry", Work("registry.reg"), "--options", Work(name + "/options.reg"), "--quiet",
                        "session", "--job", Work(name + "/" + job + ".kvp")};
    launch.arguments.insert(launch.arguments.end(), extra.begin(), extra.end());
    launch.environment["KV_USER_DIR"] = Work(name + "/user/");
    launch.environment["KV_RUN_DIR"] = Work(name + "/run");
    launch.environment["XDG_RUNTIME_DIR"] = Work(name + "/run");
    launch.environment["HOME"] = Work(name);
    launch.environment["XDG_DATA_HOME"] = Work(name + "/user");
    launch.transcript = Work(name + ".txt");
    launch.errors = Work(name + "-errors.txt");
    return launch;
  }

  bool StartServer() {
    const auto start = Clock::now();
    std::string why;
    if (!server_.Start(SessionLaunch("server", "loadjob", SessionOptions(Work("server/FileTmp"))), &why))
      return report_.Fail("the server session: " + why);
    std::vector<std::string> lines;
    for (int i = 0; i < o_.clients; ++i)
      for (const std::string& line : AdmitUserLines(ClientName(i), Password(ClientName(i)))) lines.push_back(line);
    for (const char* user : {"alice", "bob"})
      for (const std::string& line : AdmitUserLines(user, Password(user))) lines.push_back(line);
    lines.push_back(ServerOnLine());
    for (const std::string& line : lines)
      if (!server_.Send(line)) return report_.Fail("the server session took no more lines");
    const std::optional<std::string> ports =
        server_.WaitForLine([](const std::string& line) { return ServerPorts(line).has_value(); }, 60s);
    if (!ports) return report_.Fail("the server did not say its ports (see " + Work("server.txt") + ")");
    server_port_ = ServerPorts(*ports)->first;
    // The server's own memory once it listens with its users, before any
    // client came: what the run is measured against.
    std::this_thread::sleep_for(500ms);
    start_rss_ = server_.ResidentBytes();
    report_.Line("server listening on 127.0.0.1:" + std::to_string(server_port_) + " (files " +
                 std::to_string(ServerPorts(*ports)->second) + ") after " + std::to_string(SecondsSince(start)) +
                 " s, resident " + std::to_string(start_rss_ >> 20) + " MB");
    return true;
  }

  // alice and bob: a login, chat with each other, the files the server
  // sends them, quit.
  std::string SessionScript(const std::string& user, const std::string& other) {
    std::vector<std::string> lines{ConnectLine(server_port_, "loadjob", user, Password(user)),
                                   ExpectOnlineLine(other, o_.login_limit)};
    for (int i = 1; i <= o_.session_chat; ++i)
      lines.push_back(SayLine(other, "chat " + user + ">" + other + " " + std::to_string(i)));
    for (int i = 1; i <= o_.session_chat; ++i)
      lines.push_back(ExpectMessageLine(other, "chat " + other + ">" + user + " " + std::to_string(i), o_.chat_limit));
    for (const SentFile& file : sent_files_)
      if (file.to == user) lines.push_back(ExpectFileLine(file.name, sent_sums_.at(file.path), o_.file_limit));
    lines.push_back(QuitLine());
    std::string script;
    for (const std::string& line : lines) script += line + "\n";
    return script;
  }

  bool LogIn() {
    const auto start = Clock::now();
    sessions_started_ = start;
    for (auto [session, user, other] : {std::tuple{&alice_, "alice", "bob"}, std::tuple{&bob_, "bob", "alice"}}) {
      const std::string script = Work(std::string(user) + ".script");
      std::ofstream(script) << SessionScript(user, other);
      std::vector<std::string> options = SessionOptions(Work(std::string(user) + "/FileTmp"));
      options.insert(options.begin(), {"--script", script});
      std::string why;
      if (!session->Start(SessionLaunch(user, user, options), &why))
        return report_.Fail(std::string("the session of ") + user + ": " + why);
      session->CloseInput();
    }
    TSIP::SetFileTmpFolder(Work("clients-FileTmp"));
    LoadClientsSetup setup;
    setup.serverPort = server_port_;
    setup.job = "loadjob";
    for (int i = 0; i < o_.clients; ++i) setup.users.push_back({ClientName(i), Password(ClientName(i))});
    clients_ = std::make_unique<LoadClients>(setup);
    if (!clients_->StartLogins()) return report_.Fail("a client terminal cannot be made");
    const size_t want = static_cast<size_t>(o_.clients);
    const bool in = PumpUntil([&] { return clients_->Connected() + clients_->Refused() >= want; },
                              std::chrono::seconds(o_.login_limit));
    report_.Line(std::to_string(clients_->Connected()) + " of " + std::to_string(want) + " clients logged in after " +
                 std::to_string(SecondsSince(start)) + " s");
    if (!in || clients_->Connected() != want)
      return report_.Fail("not every client logged in within " + std::to_string(o_.login_limit) + " s (" +
                          std::to_string(clients_->Refused()) + " refused)");
    return true;
  }

  bool Chat() {
    std::mt19937_64 random(o_.seed + 1);
    std::vector<LoadMessage> messages;
    for (int i = 0; i < o_.messages; ++i) {
      const int from = static_cast<int>(random() % static_cast<uint64_t>(o_.clients));
      int to = static_cast<int>(random() % static_cast<uint64_t>(o_.clients - 1));
      if (to >= from) ++to;
      messages.push_back({ClientName(from), ClientName(to),
                          "m " + ClientName(from) + ">" + ClientName(to) + " " + std::to_string(i + 1)});
    }
    const auto start = Clock::now();
    clients_->Send(messages);
    const size_t want = messages.size();
    const bool all = PumpUntil([&] { return clients_->Delivered() >= want; }, std::chrono::seconds(o_.chat_limit));
    const double seconds = SecondsSince(start);
    // A message that comes twice comes soon after the first: wait a little
    // for late doubles before counting.
    PumpUntil([] { return false; }, 1s);
    report_.Line(std::to_string(clients_->Delivered()) + " of " + std::to_string(want) + " messages delivered in " +
                 std::to_string(seconds) + " s (" + std::to_string(seconds > 0 ? clients_->Delivered() / seconds : 0) +
                 " per s), " + std::to_string(clients_->Doubled()) + " doubled, " +
                 std::to_string(clients_->Misrouted()) + " misrouted");
    if (!all) {
      std::string missing;
      for (const std::string& text : clients_->Missing(messages, 5)) missing += " \"" + text + "\"";
      return report_.Fail("not every message arrived within " + std::to_string(o_.chat_limit) + " s, missing" +
                          missing);
    }
    if (clients_->Doubled() != 0 || clients_->Misrouted() != 0)
      return report_.Fail("messages arrived more than once or at the wrong client");
    return true;
  }

  // A file offered to a user who is offline never reaches him. alice and
  // bob are programs of their own and log in when they get to it, which
  // on a busy machine can be after the chat of the clients here; so the
  // server offers nothing to either before it sees him online.
  bool AwaitSessionUsersOnline() {
    const auto deadline = sessions_started_ + std::chrono::seconds(o_.login_limit);
    for (const char* name : {"alice", "bob"}) {
      const std::string user = name;
      SessionProcess& session = user == "alice" ? alice_ : bob_;
      if (std::none_of(sent_files_.begin(), sent_files_.end(), [&](const SentFile& file) { return file.to == user; }))
        continue;
      // The server logs a disconnection only of a login it logged as
      // connected: he is online while it logged more of his connections
      // than of his disconnections.
      const auto online = [&] {
        return server_.CountLines([&](const std::string& line) { return ServerSaysOnline(line, user) == true; }) >
               server_.CountLines([&](const std::string& line) { return ServerSaysOnline(line, user) == false; });
      };
      std::optional<int> ended;
      PumpUntil(
          [&] {
            if (online()) return true;
            ended = session.WaitForExit(0ms);
            return ended.has_value();
          },
          std::chrono::duration_cast<std::chrono::milliseconds>(std::max(deadline - Clock::now(), Clock::duration{})));
      if (online()) continue;
      const std::string see = " (see " + Work("server.txt") + " and " + Work(user + "-errors.txt") + ")";
      if (ended)
        return report_.Fail(user + "'s session ended with " + std::to_string(*ended) + " before the server saw " +
                            user + " online" + see);
      return report_.Fail("the server did not see " + user + " online within " + std::to_string(o_.login_limit) +
                          " s of the session's start" + see);
    }
    return true;
  }

  bool SendFiles() {
    if (!AwaitSessionUsersOnline()) return false;
    const auto start = Clock::now();
    for (const SentFile& file : sent_files_)
      if (!server_.Send(SendFileLine(file.to, file.path))) return report_.Fail("the server session took no more lines");
    size_t to_clients = 0;
    for (const SentFile& file : sent_files_) to_clients += file.to.rfind("load", 0) == 0 ? 1 : 0;
    const bool clients_done = PumpUntil([&] { return clients_->Files().size() >= to_clients; },
                                        std::chrono::seconds(o_.file_limit));
    const double client_seconds = SecondsSince(start);
    // alice and bob end by themselves once their files are in.
    std::optional<int> alice, bob;
    const bool sessions_done = PumpUntil(
        [&] {
          if (!alice) alice = alice_.WaitForExit(0ms);
          if (!bob) bob = bob_.WaitForExit(0ms);
          return alice && bob;
        },
        std::chrono::seconds(o_.file_limit) - std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start));
    report_.Line(std::to_string(clients_->Files().size()) + " of " + std::to_string(to_clients) +
                 " files at the clients in " + std::to_string(client_seconds) + " s; alice and bob done after " +
                 std::to_string(SecondsSince(start)) + " s");
    if (!clients_done) return report_.Fail("not every file reached the clients within the limit");
    if (!sessions_done) return report_.Fail("alice or bob did not finish within the limit");
    if (!FilesSaidSent(start)) return false;
    bool held = true;
    for (auto [name, code] : {std::pair{"alice", alice}, std::pair{"bob", bob}})
      if (code != 0)
        held = report_.Fail(std::string(name) + "'s session ended with " + std::to_string(code.value_or(-1)) +
                            " (see " + Work(std::string(name) + "-errors.txt") + ")");
    return CheckSums() && held;
  }

  // The server's session says of each file, once its transfer ended, that
  // it was sent: every file arrived, so none may be said not sent.
  bool FilesSaidSent(Clock::time_point start) {
    std::vector<FileOutcome> said;
    const auto outcomes = [&] {
      said.clear();
      server_.CountLines([&](const std::string& line) {
        if (const std::optional<FileOutcome> outcome = SentFileOutcome(line)) said.push_back(*outcome);
        return false;
      });
      return said.size() >= sent_files_.size();
    };
    // Its sending dialogs look at their transfers once a second.
    PumpUntil(outcomes, std::chrono::seconds(o_.file_limit) - std::chrono::duration_cast<std::chrono::seconds>(
                                                                 Clock::now() - start));
    std::multiset<std::string> want, got;
    for (const SentFile& file : sent_files_) want.insert(file.to + " " + file.path);
    bool held = true;
    for (const FileOutcome& outcome : said) {
      if (outcome.sent) got.insert(outcome.file);
      else held = report_.Fail("the server said " + outcome.file + " was not sent: " + outcome.why);
    }
    report_.Line(std::to_string(got.size()) + " of " + std::to_string(want.size()) +
                 " files said sent by the server's session");
    if (got != want) held = report_.Fail("the server did not say of every file, once, that it was sent");
    return held;
  }

  // Every received file against the file sent under its name; alice's and
  // bob's lie in their transfer folders under guids, so theirs are matched
  // by digest.
  bool CheckSums() {
    std::vector<std::string> paths;
    for (const ReceivedFileRecord& file : clients_->Files()) paths.push_back(file.path);
    std::map<std::string, std::vector<std::string>> session_paths;
    std::error_code ec;
    for (const char* user : {"alice", "bob"})
      for (fs::directory_iterator it(Work(std::string(user) + "/FileTmp"), ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec)) {
          paths.push_back(it->path().string());
          session_paths[user].push_back(it->path().string());
        }
    const std::map<std::string, std::string> sums = Sha256Sums(paths);
    std::map<std::string, const SentFile*> by_name;
    for (const SentFile& file : sent_files_) by_name[file.name] = &file;
    size_t equal = 0;
    bool held = true;
    for (const ReceivedFileRecord& file : clients_->Files()) {
      auto sent = by_name.find(file.name);
      if (sent == by_name.end() || sent->second->to != file.user) {
        held = report_.Fail(file.user + " received " + file.name + ", which was not sent to it");
        continue;
      }
      auto sum = sums.find(file.path);
      if (sum == sums.end() || sum->second != sent_sums_.at(sent->second->path)) {
        held = report_.Fail(file.name + " at " + file.user + " differs from the file sent (" + file.path + ")");
        continue;
      }
      ++equal;
    }
    for (const char* user : {"alice", "bob"}) {
      std::multiset<std::string> want, got;
      for (const SentFile& file : sent_files_)
        if (file.to == user) want.insert(sent_sums_.at(file.path));
      for (const std::string& path : session_paths[user])
        if (sums.contains(path)) got.insert(sums.at(path));
      if (want != got)
        held = report_.Fail(std::string(user) + "'s received files are not the files sent to " + user);
      else
        equal += got.size();
    }
    report_.Line(std::to_string(equal) + " received files with the SHA-256 of the file sent (sha256sum)");
    return held;
  }

  bool Idle() {
    PumpUntil([] { return false; }, std::chrono::seconds(o_.idle_seconds));
    const size_t rss = server_.ResidentBytes();
    report_.Line("server resident " + std::to_string(rss >> 20) + " MB after the run and " +
                 std::to_string(o_.idle_seconds) + " s idle (start " + std::to_string(start_rss_ >> 20) +
                 " MB, allowance " + std::to_string(o_.memory_slack >> 20) + " MB)");
    if (rss == 0 || start_rss_ == 0) return report_.Fail("the server's resident memory cannot be read");
    if (rss > start_rss_ + o_.memory_slack) return report_.Fail("the server kept more memory than allowed");
    return true;
  }

  bool Finish() {
    const auto start = Clock::now();
    clients_->Stop();
    server_.Send(ServerOffLine());
    server_.Send(QuitLine());
    server_.CloseInput();
    const std::optional<int> code = server_.WaitForExit(std::chrono::seconds(o_.quit_limit));
    report_.Line("server ended after " + std::to_string(SecondsSince(start)) + " s with " +
                 (code ? std::to_string(*code) : std::string("no exit yet")));
    if (!code) return report_.Fail("the server did not end within " + std::to_string(o_.quit_limit) + " s");
    if (*code != 0) return report_.Fail("the server session failed (see " + Work("server-errors.txt") + ")");
    return true;
  }

  struct SentFile {
    std::string name;
    std::string path;
    uint64_t size = 0;
    std::string to;
  };

  Options o_;
  Report& report_;
  SessionProcess server_, alice_, bob_;
  std::unique_ptr<LoadClients> clients_;
  bool temporary_work_ = false;
  uint16_t server_port_ = 0;
  Clock::time_point sessions_started_;
  size_t start_rss_ = 0;
  std::vector<SentFile> sent_files_;
  std::map<std::string, std::string> sent_sums_;
};

}  // namespace
}  // namespace remote_load

int main(int argc, char** argv) {
  if (const int answered = kvtools::AnswerHelpOrVersion(argc, argv, "remote_load", remote_load::kUsage); answered >= 0)
    return answered;
  remote_load::Options options;
  if (!remote_load::ReadOptions(argc, argv, &options)) {
    std::cerr << remote_load::kUsage;
    return 2;
  }
  remote_load::Report report;
  remote_load::Run run(options, report);
  const auto start = Clock::now();
  const bool held = run.Execute() && !report.Failed();
  if (!held) run.Abandon();
  run.RemoveWork(held);
  report.Line(std::string(held ? "held" : "did not hold") + " after " +
              std::to_string(std::chrono::duration<double>(Clock::now() - start).count()) + " s");
  return held ? 0 : 1;
}
