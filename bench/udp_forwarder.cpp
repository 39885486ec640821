#include "bench/udp_forwarder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>

#include <map>
#include <memory>
#include <unordered_map>

#include "transport/message/sip_body.h"
#include "transport/message/sip_message.h"

namespace bench {
namespace {

using TSIP::TSIPMessage;
using TSIP::tsip_string;

struct Party {
  sockaddr_in address{};
  TSIP::TSIPFromTo self;  // the client as its INVITE named it, with its tag
  TSIP::TSIPCallId callId;
  std::string ourTag;
  long cseq = 0;
};

struct Waiting {
  sockaddr_in sender{};
  ComPtr<TSIPMessage> request;  // the sender's MESSAGE, answered when the addressee answers
};

bool Is(const TSIPMessage& m, const char* method) { return strcasecmp(m.method.c_str(), method) == 0; }

class Forwarding {
 public:
  explicit Forwarding(int socket) : socket_(socket) {}

  void Handle(TSIPMessage& m, const sockaddr_in& source) {
    if (m.IsResponse()) return Relay(m);
    if (Is(m, "ACK")) return;
    if (Is(m, "INVITE")) return Register(m, source);
    if (Is(m, "MESSAGE")) return Forward(m, source);
    Answer(m, source, 200, std::string());  // PING, NOTIFY, BYE
  }

 private:
  void Register(TSIPMessage& m, const sockaddr_in& source) {
    Party& party = parties_[m.from.address.user.str()];
    party.address = source;
    party.self = m.from;
    party.callId = m.callId;
    if (party.ourTag.empty()) party.ourTag = "fwd" + std::to_string(parties_.size());
    Answer(m, source, 200, party.ourTag);
  }

  void Forward(TSIPMessage& m, const sockaddr_in& source) {
    auto addressee = parties_.find(m.to.address.user.str());
    if (addressee == parties_.end() || m.bodies.Empty()) return Answer(m, source, 404, std::string());
    Party& to = addressee->second;
    const std::string branch = "z9hG4bKfwd" + std::to_string(++branches_);
    auto out = ComPtr<TSIPMessage>::Adopt(new TSIPMessage());
    out->method = tsip_string("MESSAGE");
    out->requestUri = to.self.address;
    out->to = to.self;
    out->from = m.from;
    out->from.tag = tsip_string(to.ourTag);
    out->callId = to.callId;
    out->cseq.number = tsip_string(std::to_string(++to.cseq));
    out->cseq.method = tsip_string("MESSAGE");
    TSIP::TSIPVia via;
    via.version = tsip_string("2.0");
    via.transport = tsip_string("UDP");
    via.host = tsip_string("127.0.0.1");
    via.port = tsip_string(std::to_string(ntohs(LocalAddress().sin_port)));
    via.parameters.Append(TSIP::TSIPParam("branch", tsip_string(branch)));
    out->via.Append(std::move(via));
    out->contentType = m.contentType;
    out->bodies.Append(std::make_unique<TSIP::TSIPSimpleBody>(m.bodies[0].Data(), m.bodies[0].Length()));
    waiting_[branch] = {source, ComPtr<TSIPMessage>(&m)};
    Send(*out, to.address);
  }

  void Relay(TSIPMessage& response) {
    if (response.via.Empty()) return;
    auto it = waiting_.find(response.via[0].parameters.Get("branch").str());
    if (it == waiting_.end()) return;
    Answer(*it->second.request, it->second.sender, response.statusCode, std::string());
    waiting_.erase(it);
  }

  void Answer(TSIPMessage& request, const sockaddr_in& to, int code, const std::string& tag) {
    auto out = ComPtr<TSIPMessage>::Adopt(new TSIPMessage());
    out->statusCode = code;
    out->reasonPhrase = tsip_string(TSIPMessage::ReasonPhrase(code));
    // As the terminals answer: To names the asker (with its tag, by which
    // it finds its dialog), From the answering side.
    out->via = request.via;
    out->to = request.from;
    out->from = request.to;
    if (!tag.empty() && out->from.tag.empty()) out->from.tag = tsip_string(tag);
    out->callId = request.callId;
    out->cseq = request.cseq;
    Send(*out, to);
  }

  void Send(TSIPMessage& message, const sockaddr_in& to) {
    const char* text = nullptr;
    const size_t length = message.Print(&text);
    ::sendto(socket_, text, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }

  sockaddr_in LocalAddress() const {
    sockaddr_in local{};
    socklen_t size = sizeof local;
    ::getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &size);
    return local;
  }

  int socket_;
  std::map<std::string, Party> parties_;
  std::unordered_map<std::string, Waiting> waiting_;
  uint64_t branches_ = 0;
};

}  // namespace

TUdpForwarder::~TUdpForwarder() {
  stop_.Raise();
  if (thread_.joinable()) thread_.join();
}

bool TUdpForwarder::Start() {
  socket_ = TSIP::UniqueFd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!socket_.Valid()) return false;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(socket_.Get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return false;
  const int buffer = 4 << 20;
  ::setsockopt(socket_.Get(), SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  port_ = TSIP::LocalPort(socket_.Get());
  thread_ = std::thread([this] { Run(); });
  return true;
}

void TUdpForwarder::Run() {
  Forwarding forwarding(socket_.Get());
  char datagram[65536];
  pollfd fds[2] = {{socket_.Get(), POLLIN, 0}, {stop_.Fd(), POLLIN, 0}};
  for (;;) {
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) return;
    sockaddr_in source{};
    socklen_t size = sizeof source;
    const ssize_t n =
        ::recvfrom(socket_.Get(), datagram, sizeof datagram, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&source), &size);
    if (n <= 0) continue;
    ComPtr<TSIPMessage> message = TSIPMessage::FromDatagram(datagram, static_cast<size_t>(n));
    if (message) forwarding.Handle(*message, source);
  }
}

}  // namespace bench
