// A `kvhost session` child of the load test: started with a user folder of
// its own, its script lines written to its standard input as the run goes,
// every line it prints kept in its transcript and searchable while it runs,
// its resident memory read from /proc, and its end awaited with a limit.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace remote_load {

class SessionProcess {
 public:
  struct Launch {
    std::string program;                       // the kvhost program
    std::vector<std::string> arguments;        // after the program's name
    std::map<std::string, std::string> environment;  // added to this process's
    std::string transcript;                    // file of everything it prints
    std::string errors;                        // file of its standard error
  };

  SessionProcess() = default;
  ~SessionProcess();
  SessionProcess(const SessionProcess&) = delete;
  SessionProcess& operator=(const SessionProcess&) = delete;

  // False with `why` set when the process cannot be started.
  bool Start(const Launch& launch, std::string* why);
  pid_t Pid() const { return pid_; }

  // Writes one script line (a line end is added); false once it has gone.
  bool Send(const std::string& line);
  // Closes its standard input: the script ends there.
  void CloseInput();

  // Waits until a printed line satisfies `match` (lines seen before count
  // too); the line, or nothing when the time ran out or the process ended.
  std::optional<std::string> WaitForLine(const std::function<bool(const std::string&)>& match,
                                         std::chrono::milliseconds patience);
  // How many printed lines satisfy `match` so far.
  size_t CountLines(const std::function<bool(const std::string&)>& match);

  // VmRSS in bytes, 0 when it cannot be read.
  size_t ResidentBytes() const;

  // Waits for the exit; its code, or nothing when it did not end in time.
  std::optional<int> WaitForExit(std::chrono::milliseconds patience);
  // Ends it by its id (SIGTERM, then SIGKILL after a grace) and reaps it.
  void Kill();

 private:
  void ReadOutput(int fd);

  pid_t pid_ = -1;
  int input_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  bool output_ended_ = false;
  std::optional<int> exit_code_;
  std::string transcript_;
};

}  // namespace remote_load
