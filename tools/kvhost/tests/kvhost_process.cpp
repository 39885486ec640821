#include "tools/kvhost/tests/kvhost_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <utility>

#include "platform/testing/registered_once.h"

namespace kvhost_test {

namespace {

// Reads what is there; false at the end of the stream.
bool Drain(int fd, std::string* into) {
  char buf[4096];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  if (n > 0) into->append(buf, static_cast<size_t>(n));
  return n > 0 || (n < 0 && errno == EINTR);
}

// FNV-1a, 64 bits: names a registry's contents in a file name.
uint64_t Fnv(const std::string& bytes, uint64_t hash = 14695981039346656037ull) {
  for (const unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
  return hash;
}

std::string Hex(uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

// The build's kvhost and libraries as they are now: their names, sizes and
// times. A module or a library it links built again changes it.
const std::string& BuildStamp() {
  static const std::string stamp = [] {
    const std::string build = KV_BUILD_DIR_PATH;
    std::vector<std::string> files{build + "/bin/kvhost"};
    std::error_code ec;
    for (const std::filesystem::directory_entry& e : std::filesystem::directory_iterator(build + "/lib", ec))
      files.push_back(e.path());
    std::sort(files.begin(), files.end());
    uint64_t hash = Fnv("");
    for (const std::string& file : files) {
      struct stat st {};
      if (::stat(file.c_str(), &st) != 0) continue;
      hash = Fnv(file + "\n" + std::to_string(st.st_size) + "\n" + std::to_string(st.st_mtim.tv_sec) + "." +
                     std::to_string(st.st_mtim.tv_nsec) + "\n",
                 hash);
    }
    return Hex(hash);
  }();
  return stamp;
}

// Where the registry that registering `module` onto `registry` as it is now
// wrote is kept for the build's other test processes.
std::string RegisteredBefore(const std::string& registry, const std::string& module) {
  std::error_code ec;
  const std::string found = std::filesystem::exists(registry, ec) ? "+" + ReadWholeFile(registry) : "-";
  return std::string(KV_BUILD_DIR_PATH) + "/kvhost-test-registries/" + Hex(Fnv(found)) + "-" + module + "-" +
         BuildStamp() + ".reg";
}

// Copies the registry to `kept` whole or not at all: processes of other
// suites read it meanwhile. What an earlier build of the libraries kept is
// of no more use, and goes.
void Keep(const std::string& registry, const std::string& kept) {
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::path(kept).parent_path();
  std::filesystem::create_directories(folder, ec);
  const std::string now = "-" + BuildStamp() + ".reg";
  for (const std::filesystem::directory_entry& e : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = e.path().filename();
    if (name.size() > now.size() && name.compare(name.size() - now.size(), now.size(), now) != 0 &&
        name.compare(name.size() - 4, 4, ".reg") == 0)
      std::filesystem::remove(e.path(), ec);
  }
  const std::string part = kept + "." + std::to_string(::getpid()) + ".part";
  std::filesystem::copy_file(registry, part, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec || ::rename(part.c_str(), kept.c_str()) != 0) std::filesystem::remove(part, ec);
}

}  // namespace

struct Scratch::Program {
  std::string kvhost;
  std::string registry;
  std::string home;  // HOME and XDG_DATA_HOME
};

std::string PlainBuild(std::string* missing) {
  const std::string build = KV_PLAIN_BUILD_DIR_PATH;
  std::string why;
  if (build.empty())
    why = "this build has sanitizers, and the judges and sweeps of this suite run a kvhost built without them: "
          "configure it with -DKV_PLAIN_BUILD_DIR=build/release, built (make test does both)";
  else if (::access((build + "/bin/kvhost").c_str(), X_OK) != 0)
    why = build + "/bin/kvhost is not built: the judges and sweeps of this suite run it (make build; make test "
                  "builds it first)";
  if (missing != nullptr) *missing = why;
  return why.empty() ? build : std::string();
}

Child::~Child() {
  if (!finished_) {
    ::kill(pid_, SIGKILL);
    Finish();
  }
}

bool Child::WaitForError(const std::string& text, int seconds) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (err_.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
    if (left.count() <= 0 || err_fd_ < 0) return false;
    pollfd p{err_fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    if (!Drain(err_fd_, &err_)) {
      ::close(err_fd_);
      err_fd_ = -1;
    }
  }
  return true;
}

Outcome Child::Finish() {
  pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
  std::string* into[2] = {&out_, &err_};
  int* owned[2] = {&out_fd_, &err_fd_};
  while (out_fd_ >= 0 || err_fd_ >= 0) {
    fds[0].fd = out_fd_;
    fds[1].fd = err_fd_;
    if (::poll(fds, 2, -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      if (!Drain(fds[i].fd, into[i])) {
        ::close(*owned[i]);
        *owned[i] = -1;
      }
    }
  }
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  finished_ = true;
  Outcome outcome;
  outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome.out = out_;
  outcome.err = err_;
  return outcome;
}

Scratch::Scratch() : Scratch(KV_BUILD_DIR_PATH) {}

Scratch::Scratch(std::string build_dir) : build_dir_(std::move(build_dir)) {
  char tmpl[] = "/tmp/kvhost-test-XXXXXX";
  dir_ = ::mkdtemp(tmpl);
  plain_dir_ = dir_ + ".plain";
}

Scratch::~Scratch() {
  std::error_code ec;
  std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(dir_, ec);
  std::filesystem::remove_all(plain_dir_, ec);
}

std::unique_ptr<Child> Scratch::Start(const std::string& args, const std::string& launcher) const {
  ChildSetup setup;
  setup.launcher = launcher;
  return StartWith(setup, args);
}

std::unique_ptr<Child> Scratch::StartWith(const ChildSetup& setup, const std::string& args) const {
  return StartProgram({build_dir_ + "/bin/kvhost", Path("registry.reg"), dir_}, setup, args);
}

std::unique_ptr<Child> Scratch::StartProgram(const Program& program, const ChildSetup& setup,
                                             const std::string& args) const {
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return nullptr;
  return Spawn(program, setup, args, out, err);
}

std::unique_ptr<Child> Scratch::StartWithOutputHeld(const std::string& args) const {
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return nullptr;
  // Filled to its last byte without waiting: the child's first write to
  // its standard output waits for the reader.
  const int flags = ::fcntl(out[1], F_GETFL);
  ::fcntl(out[1], F_SETFL, flags | O_NONBLOCK);
  const std::string filler(4096, '.');
  while (::write(out[1], filler.data(), filler.size()) > 0) {
  }
  for (char one = '.'; ::write(out[1], &one, 1) == 1;) {
  }
  ::fcntl(out[1], F_SETFL, flags);
  return Spawn({build_dir_ + "/bin/kvhost", Path("registry.reg"), dir_}, {}, args, out, err);
}

std::unique_ptr<Child> Scratch::Spawn(const Program& program, const ChildSetup& setup, const std::string& args,
                                      int out[2], int err[2]) const {
  // The job's user files (the remote users store) stay in the user folder.
  std::string environment;
  for (const std::string& variable : setup.environment) environment += " " + Quote(variable);
  const std::string command = "cd " + Quote(dir_) + " && exec env HOME=" + Quote(program.home) +
                              " XDG_DATA_HOME=" + Quote(program.home) + environment + " " +
                              (setup.launcher.empty() ? "" : setup.launcher + " ") + Quote(program.kvhost) +
                              " --registry " + Quote(program.registry) + " " + args + " </dev/null";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    if (setup.in_child != nullptr && !setup.in_child()) ::_exit(126);
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  return std::make_unique<Child>(pid, out[0], err[0]);
}

Outcome Scratch::Run(const std::string& args, const std::string& launcher) const {
  ChildSetup setup;
  setup.launcher = launcher;
  return RunWith(setup, args);
}

Outcome Scratch::RunWith(const ChildSetup& setup, const std::string& args) const {
  std::unique_ptr<Child> child = StartWith(setup, args);
  return child ? child->Finish() : Outcome{};
}

// Registering a module is a kvhost run of its own, about a second of CPU
// under the sanitizers (ten seconds on a loaded machine), and the suites
// register the same modules into the same empty registry over and over,
// each in a process of its own: `reg add` runs once per module and registry
// contents in this process (RegisterOnce), and once per build across
// processes. What it wrote is kept in the build's folder under a name made
// of the registry it found, the module, and the build's kvhost and
// libraries as they are now, so a module or library built again registers
// afresh.
bool Scratch::Register(const std::string& module) const {
  const std::string registry = Path("registry.reg");
  const std::string path = build_dir_ + "/lib/" + module + ".so";
  // Known by its path: two builds' modules of one name register apart.
  return kv_testing::RegisterOnce(registry, path, [&] {
    // What another build registers is not kept: the stamp is this build's.
    if (build_dir_ != KV_BUILD_DIR_PATH) return Run("reg add " + path).exit_code == 0;
    const std::string kept = RegisteredBefore(registry, module);
    std::error_code ec;
    if (std::filesystem::is_regular_file(kept, ec) &&
        std::filesystem::copy_file(kept, registry, std::filesystem::copy_options::overwrite_existing, ec))
      return true;
    if (Run("reg add " + path).exit_code != 0) return false;
    Keep(registry, kept);
    return true;
  });
}

Outcome Scratch::RunPlain(const std::string& args) const {
  std::unique_ptr<Child> child = StartPlain(args);
  return child ? child->Finish() : Outcome{};
}

std::unique_ptr<Child> Scratch::StartPlain(const std::string& args) const {
  const std::string build = PlainBuild();
  if (build.empty()) return nullptr;
  std::error_code ec;
  std::filesystem::create_directories(plain_dir_, ec);
  return StartProgram({build + "/bin/kvhost", plain_dir_ + "/registry.reg", plain_dir_}, {}, args);
}

bool Scratch::RegisterPlain(const std::string& module) const {
  const std::string build = PlainBuild();
  return !build.empty() && RunPlain("reg add " + build + "/lib/" + module + ".so").exit_code == 0;
}

std::string Scratch::WriteFile(const std::string& name, const std::string& bytes) const {
  const std::string path = Path(name);
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

std::string AsExchangeFile(const std::string& ascii_text) {
  std::string bytes = "\xFF\xFE";
  for (char c : ascii_text) {
    bytes.push_back(c);
    bytes.push_back('\0');
  }
  return bytes;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> EntryNames(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const std::filesystem::directory_entry& e : std::filesystem::directory_iterator(folder, ec))
    names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> WarningLines(const std::string& err) {
  std::vector<std::string> lines;
  for (std::string& line : LinesOf(err))
    if (line.rfind("kvhost: warning: ", 0) == 0) lines.push_back(std::move(line));
  return lines;
}

std::map<std::string, int> DumpedClasses(const std::string& dump) {
  std::map<std::string, int> classes;
  std::istringstream in(dump);
  for (std::string line; std::getline(in, line);) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const std::string first = line.substr(0, tab);
    if (first != "Kind" && first != "Comment" && first != "Surveyor") ++classes[first];
  }
  return classes;
}

std::string CommandOutput(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string text;
  if (pipe == nullptr) return text;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) text.append(buf, n);
  ::pclose(pipe);
  return text;
}

}  // namespace kvhost_test
