/*
 * Runs a child program with its standard input and output on pipes and its errors in a file. Start
 * launches it and hands the output pipe to a reader thread, which copies the bytes to a transcript
 * and splits them into lines. The mutex guards those lines and the end-of-output flag, and the
 * condition variable wakes WaitForLine when either changes. Send and CloseInput work the input
 * pipe, while WaitForExit reaps the child and keeps its exit code, which Kill and the destructor
 * check before they signal.
 */
#include "tools/remote-load/session_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

extern char** environ;

namespace remote_load {

// The child is stopped before the join, because the reader returns only once its pipe ends or
// fails. A joinable std::thread that is destroyed would terminate the program.
SessionProcess::~SessionProcess() {
  if (pid_ > 0 && !exit_code_) Kill();
  if (input_ >= 0) close(input_);
  if (reader_.joinable()) reader_.join();
}

bool SessionProcess::Start(const Launch& launch, std::string* why) {
  int in[2], out[2];
  // Close-on-exec keeps the pipe ends out of the new program. If the child kept its own copy of
  // in[1], it would not see its input end when CloseInput closes ours.
  if (pipe2(in, O_CLOEXEC) != 0) {
    *why = std::string("no pipe: ") + std::strerror(errno);
    return false;
  }
  if (pipe2(out, O_CLOEXEC) != 0) {
    *why = std::string("no pipe: ") + std::strerror(errno);
    close(in[0]);
    close(in[1]);
    return false;
  }
  const int errors = open(launch.errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (errors < 0) {
    *why = "cannot write " + launch.errors;
    for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
    return false;
  }
  std::vector<std::string> words{launch.program};
  words.insert(words.end(), launch.arguments.begin(), launch.arguments.end());
  std::vector<std::string> variables;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string text = *variable;
    // An inherited variable is dropped when the launch sets the same name, so the child gets one
    // value for it. The name is the part before the first '='.
    if (!launch.environment.contains(text.substr(0, text.find('=')))) variables.push_back(text);
  }
  for (const auto& [name, value] : launch.environment) variables.push_back(name + "=" + value);
  // These arrays point into the strings of words and variables, which must not change until execve
  // has used them. They are built before the fork, so the child has nothing to allocate.
  std::vector<char*> argv, envp;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);

  // Writes into a pipe whose reader has gone must fail, not end this
  // process.
  signal(SIGPIPE, SIG_IGN);
  const pid_t pid = fork();
  if (pid < 0) {
    *why = std::string("cannot start it: ") + std::strerror(errno);
    for (int fd : {in[0], in[1], out[0], out[1], errors}) close(fd);
    return false;
  }
  if (pid == 0) {
    // dup2 leaves close-on-exec off on the copies, so descriptors 0, 1 and 2 survive execve.
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(errors, 2);
    execve(argv[0], argv.data(), envp.data());
    // Reached only when execve fails. Start has still returned true in the parent, and the failure
    // shows as exit code 127 from WaitForExit.
    _exit(127);
  }
  // The parent must give up its copy of the output's write end, or the reader would not see the
  // end of the output after the child exits.
  close(in[0]);
  close(out[1]);
  close(errors);
  pid_ = pid;
  input_ = in[1];
  transcript_ = launch.transcript;
  reader_ = std::thread([this, fd = out[0]] { ReadOutput(fd); });
  return true;
}

void SessionProcess::ReadOutput(int fd) {
  std::ofstream transcript(transcript_, std::ios::binary | std::ios::trunc);
  std::string pending;
  char buffer[8192];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    transcript.write(buffer, n);
    transcript.flush();
    pending.append(buffer, static_cast<size_t>(n));
    // One read can hold several lines or part of one. With "ab\ncd", "ab" is handed on and "cd"
    // stays in pending until its newline comes.
    std::vector<std::string> complete;
    for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
      complete.push_back(pending.substr(0, end));
    if (!complete.empty()) {
      std::lock_guard lock(mutex_);
      for (std::string& line : complete) lines_.push_back(std::move(line));
      changed_.notify_all();
    }
  }
  close(fd);
  std::lock_guard lock(mutex_);
  // A last line without a newline is still kept, and it goes in before the flag that tells waiters
  // no more will come.
  if (!pending.empty()) lines_.push_back(pending);
  output_ended_ = true;
  changed_.notify_all();
}

bool SessionProcess::Send(const std::string& line) {
  if (input_ < 0) return false;
  const std::string text = line + "\n";
  // A write to a pipe may take only part of the text, so the loop goes on from where it stopped.
  for (size_t written = 0; written < text.size();) {
    const ssize_t n = write(input_, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<size_t>(n);
  }
  return true;
}

void SessionProcess::CloseInput() {
  if (input_ >= 0) close(input_);
  // With -1 a later Send returns false, and the destructor doesn't close the same descriptor
  // twice.
  input_ = -1;
}

// Each call looks from the first line ever received, so a line that came before the call also
// matches, and the same one is found again next time. `match` runs with the mutex held and must
// not call WaitForLine or CountLines.
std::optional<std::string> SessionProcess::WaitForLine(const std::function<bool(const std::string&)>& match,
                                                       std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  std::unique_lock lock(mutex_);
  size_t looked = 0;
  for (;;) {
    for (; looked < lines_.size(); ++looked)
      if (match(lines_[looked])) return lines_[looked];
    if (output_ended_) return std::nullopt;
    // The wait releases the lock, so lines may arrive just as time runs out. Those not yet looked
    // at get one more pass before the call gives up.
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout && looked == lines_.size())
      return std::nullopt;
  }
}

size_t SessionProcess::CountLines(const std::function<bool(const std::string&)>& match) {
  std::lock_guard lock(mutex_);
  size_t count = 0;
  for (const std::string& line : lines_) count += match(line) ? 1 : 0;
  return count;
}

size_t SessionProcess::ResidentBytes() const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // The kernel gives this figure in kB: "VmRSS: 2048 kB" returns 2097152. A process whose status
    // can't be read gives 0.
    if (line.rfind("VmRSS:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10) * 1024;
  }
  return 0;
}

// A child can be reaped only once, so later calls answer from the stored code. The child is
// checked before the deadline, so a patience of zero still polls once.
std::optional<int> SessionProcess::WaitForExit(std::chrono::milliseconds patience) {
  if (exit_code_) return exit_code_;
  if (pid_ <= 0) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // Death by a signal is reported as 128 plus its number, as shells do: SIGKILL, 9, gives 137.
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
      return exit_code_;
    }
    if (done < 0) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void SessionProcess::Kill() {
  // Once the child is reaped its pid may belong to another process, so no signal is sent after
  // that.
  if (pid_ <= 0 || exit_code_) return;
  kill(pid_, SIGTERM);
  // The child has five seconds to end on SIGTERM before it is forced, so this call can block for
  // about ten in all.
  if (WaitForExit(std::chrono::seconds(5))) return;
  kill(pid_, SIGKILL);
  WaitForExit(std::chrono::seconds(5));
}

}  // namespace remote_load
