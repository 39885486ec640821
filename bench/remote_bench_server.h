// The remote server of the remote benchmark: the server window of a job,
// made in this process as the project's server agent makes it, with the
// real project and message modules behind it and a right on the job for
// each benchmark user. Its terminal listens on a free loopback port; its
// events reach it through this thread's queue, which Pump drives.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TRemoteServerWnd;

namespace bench {

class TRemoteBenchServer {
 public:
  TRemoteBenchServer();
  ~TRemoteBenchServer();
  TRemoteBenchServer(const TRemoteBenchServer&) = delete;
  TRemoteBenchServer& operator=(const TRemoteBenchServer&) = delete;

  // A new job with one right for each of `users` (all with `password`), and
  // its server window running. False with Error() when anything failed.
  bool Start(const std::vector<std::string>& users, const std::string& password);
  const std::string& Error() const { return error_; }
  uint16_t Port() const;
  // The name clients invite: the job file's title.
  const std::string& JobName() const { return jobName_; }

  // Handles what is ready on this thread, waiting up to `patience` for
  // more when nothing is.
  static void Pump(std::chrono::milliseconds patience);

  // The relayed (transit) messages in the message model, and how many of
  // them the server saw delivered.
  struct History {
    uint64_t transit = 0;
    uint64_t sent = 0;
  };
  History CountHistory() const;

 private:
  struct Job;
  std::string error_;
  std::string jobName_ = "job";
  std::unique_ptr<Job> job_;
  std::unique_ptr<TRemoteServerWnd> window_;
};

}  // namespace bench
