// The load test's transport-level clients: connection bases in client mode,
// all in this process, each logged in to the server job as its own user.
// They send chat through the server and count, by text, what reaches each
// of them, and they keep every file the server sent them. Everything they
// hear comes through the user-interface queue of the thread that made them,
// which the caller pumps.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace remote_load {

struct LoadClientsSetup {
  std::string host = "127.0.0.1";
  uint16_t serverPort = 0;
  std::string job;  // the server job's name, as clients address it
  std::vector<std::pair<std::string, std::string>> users;  // name, password
};

// One chat message of the run: its text names sender, addressee and number,
// so each can be told apart wherever it arrives.
struct LoadMessage {
  std::string from;
  std::string to;
  std::string text;
};

struct ReceivedFileRecord {
  std::string user;  // the client that received it
  std::string name;  // as offered
  std::string sender;
  std::string path;  // where it lies (FileTmp/<guid>)
  int64_t size = 0;
};

class LoadClients {
 public:
  explicit LoadClients(LoadClientsSetup setup);
  ~LoadClients();
  LoadClients(const LoadClients&) = delete;
  LoadClients& operator=(const LoadClients&) = delete;

  // Starts every login; false when a terminal cannot be made.
  bool StartLogins();
  size_t Connected() const;
  size_t Refused() const;

  // Each client sends its messages in order, a few at a time, the next
  // once the server acknowledged one; about fifty are in flight in all.
  void Send(const std::vector<LoadMessage>& messages);
  // Distinct message texts that reached their addressee from their sender.
  size_t Delivered() const { return delivered_; }
  // Texts counted more than once, and messages that arrived at the wrong
  // client or named the wrong sender.
  size_t Doubled() const { return doubled_; }
  size_t Misrouted() const { return misrouted_; }
  // The messages of `sent` that never arrived (the first few, for a report).
  std::vector<std::string> Missing(const std::vector<LoadMessage>& sent, size_t most) const;

  const std::vector<ReceivedFileRecord>& Files() const { return files_; }

  // Logs every client out (BYE) and lets its terminal go.
  void Stop();

 private:
  class Client;
  friend class Client;
  void Heard(const std::string& user, const std::string& sender, const std::string& text);
  void Received(ReceivedFileRecord record) { files_.push_back(std::move(record)); }

  LoadClientsSetup setup_;
  std::vector<std::unique_ptr<Client>> clients_;
  std::map<std::string, uint32_t> heard_;  // text -> times it arrived
  size_t delivered_ = 0;
  size_t doubled_ = 0;
  size_t misrouted_ = 0;
  std::vector<ReceivedFileRecord> files_;
};

}  // namespace remote_load
