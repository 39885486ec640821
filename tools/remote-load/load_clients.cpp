/*
 * Runs many chat users in one process and tallies what reaches them. StartLogins opens one
 * connection per user; how each login ended shows only later, in flags the callbacks set and
 * Connected and Refused count. Send sorts messages into their senders' queues and starts a window
 * on each, after which delivery reports pull the next message. Callbacks for arriving text and
 * files write into the owning object's tallies.
 */
#include "tools/remote-load/load_clients.h"

#include <algorithm>

#include "transport/connection/inter_connection.h"

namespace remote_load {

namespace {

// Messages in flight in the whole run.
constexpr size_t kInFlight = 50;

// The chat text of a message names "FROM>TO" as its second word.
bool Route(const std::string& text, std::string* from, std::string* to) {
  // A search from npos finds nothing, so a missing separator carries through to the last result.
  // For "m load1>load2 7" the positions are 1, 7 and 13, giving load1 and load2.
  const size_t start = text.find(' ');
  const size_t arrow = text.find('>', start);
  const size_t end = text.find(' ', arrow);
  if (start == std::string::npos || arrow == std::string::npos || end == std::string::npos) return false;
  *from = text.substr(start + 1, arrow - start - 1);
  *to = text.substr(arrow + 1, end - arrow - 1);
  return true;
}

}  // namespace

// A client connection: what it hears goes to the run's counts.
class LoadClients::Client final : public TSIP::TInterConnection {
 public:
  Client(LoadClients& owner, std::string user, std::string password, TSIP::TConnectionSetup setup)
      : TInterConnection(nullptr, std::move(setup)), owner_(owner), user_(std::move(user)),
        password_(std::move(password)) {}
  // Stopping here keeps the members that callbacks use in place during the shutdown; the base
  // destructor runs after they are gone.
  ~Client() override { StopClient(); }

  bool Start(const LoadClientsSetup& setup) { return StartClient(setup.host, setup.job, user_, password_) == 0; }
  const std::string& User() const { return user_; }
  bool connected = false;
  bool refused = false;

  void OnDialogConnected(int32_t code, TSIP::ISIPDialog*) override {
    if (code == 0) connected = true;
    else refused = true;
  }
  // The refused flag stays as it was, so a client that logged in and then closed counts as
  // neither.
  void OnDialogClosed(int32_t, TSIP::ISIPDialog*) override { connected = false; }
  void OnTextMessage(const std::string& sender, const std::string&, const std::string& text) override {
    owner_.Heard(user_, sender, text);
  }
  void OnFileReceived(const TSIP::TReceivedFile& file) override {
    owner_.Received({user_, file.fileName, file.sender, file.path, file.size});
  }
  void OnMessageDelivered(int32_t) override { SendNext(); }

  // The client's messages go `window` at a time, the next once the server
  // took one: the run keeps about as many messages in flight as fifty users
  // typing, and never floods the server's socket.
  void Enqueue(const LoadMessage& message) { waiting_.push_back(message); }
  void Start(size_t window) {
    for (size_t i = 0; i < window; ++i) SendNext();
  }
  // The index only moves forward; once the queue is used up, further delivery reports do nothing.
  void SendNext() {
    if (next_ >= waiting_.size()) return;
    const LoadMessage& message = waiting_[next_++];
    QueueTextMessage(message.to, message.from, message.text);
  }

 private:
  LoadClients& owner_;
  std::string user_;
  std::string password_;
  std::vector<LoadMessage> waiting_;
  size_t next_ = 0;
};

LoadClients::LoadClients(LoadClientsSetup setup) : setup_(std::move(setup)) {}

LoadClients::~LoadClients() { Stop(); }

bool LoadClients::StartLogins() {
  for (const auto& [user, password] : setup_.users) {
    TSIP::TConnectionSetup connection;
    connection.bindAddress = setup_.host;
    connection.hostName = setup_.host;
    connection.serverPort = setup_.serverPort;
    connection.clientPort = 0;
    clients_.push_back(std::make_unique<Client>(*this, user, password, connection));
    if (!clients_.back()->Start(setup_)) return false;
  }
  return true;
}

size_t LoadClients::Connected() const {
  size_t count = 0;
  for (const auto& client : clients_) count += client->connected ? 1 : 0;
  return count;
}

size_t LoadClients::Refused() const {
  size_t count = 0;
  for (const auto& client : clients_) count += client->refused ? 1 : 0;
  return count;
}

void LoadClients::Send(const std::vector<LoadMessage>& messages) {
  std::map<std::string, Client*> by_user;
  for (const auto& client : clients_) by_user[client->User()] = client.get();
  for (const LoadMessage& message : messages) {
    auto sender = by_user.find(message.from);
    if (sender != by_user.end()) sender->second->Enqueue(message);
  }
  // Fifty is shared out by whole division: 2 clients get 25 each, 30 get 1. The outer max keeps
  // one message moving per client above fifty clients, the inner one avoids dividing by zero.
  const size_t window = std::max<size_t>(1, kInFlight / std::max<size_t>(1, clients_.size()));
  for (const auto& client : clients_) client->Start(window);
}

void LoadClients::Heard(const std::string& user, const std::string& sender, const std::string& text) {
  std::string from, to;
  // A misrouted text is not entered in heard_, so it can still show up in Missing. Three correct
  // arrivals of one text count as one delivered and two doubled.
  if (!Route(text, &from, &to) || to != user || from != sender) {
    ++misrouted_;
    return;
  }
  if (heard_[text]++ == 0) {
    ++delivered_;
  } else {
    ++doubled_;
  }
}

std::vector<std::string> LoadClients::Missing(const std::vector<LoadMessage>& sent, size_t most) const {
  std::vector<std::string> missing;
  for (const LoadMessage& message : sent) {
    if (missing.size() >= most) break;
    if (!heard_.contains(message.text)) missing.push_back(message.text);
  }
  return missing;
}

// Destroying a client stops it; the tallies and file records stay readable, and a second call
// finds nothing to do.
void LoadClients::Stop() { clients_.clear(); }

}  // namespace remote_load
