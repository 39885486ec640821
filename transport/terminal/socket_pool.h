#pragma once
// The sockets of the messaging stack and the two threads that do their
// input and output. Callers never block on the network: a datagram with
// nothing queued before it goes out at once without waiting, anything else
// is queued for the send thread, and received packets are taken from the
// queue the receive thread filled.
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/com/com.h"

namespace TSIP {

class ISIPSocket;

// One datagram or one piece of a stream. `address` is the source of a
// received datagram or the destination of one to send; zero for streams.
struct TSIPPacket {
  uint32_t length = 0;
  sockaddr_in address{};
  std::vector<char> data;
};
using PacketPtr = std::unique_ptr<TSIPPacket>;

enum SocketEvent : int {
  kSocketConnected = 0,
  kSocketConnectionWaiting = 1,
  kSocketReceived = 2,
  kSocketDrained = 3,
  kSocketClosed = 4,  // also a connect that failed
};

enum SocketType : int { kSocketDatagram = 1, kSocketStream = 2 };
enum SocketState : int { kSocketNew = 0, kSocketConnectedState = 1, kSocketListening = 2, kSocketClosedState = 6 };

// Limits that keep a flood from eating memory. Datagrams beyond them are
// dropped (UDP may lose them anyway); streams push back instead: a full
// incoming queue stops reading (the kernel then slows the peer) and a full
// outgoing queue makes Send wait.
constexpr size_t kMaxQueuedDatagrams = 1024;
constexpr size_t kMaxQueuedStreamPackets = 256;

class ISIPSocketNotify {
 public:
  virtual void OnSocketEvent(ISIPSocket* socket, int code) = 0;

 protected:
  ~ISIPSocketNotify() = default;
};

class ISIPTextSink {
 public:
  virtual void OnText(const char* text) = 0;

 protected:
  ~ISIPTextSink() = default;
};

class ISIPSocket : public IUnknown {
 public:
  // Datagram sockets only store the address. Stream sockets start a
  // non-blocking connect: 1 when it is under way; code 0 (connected) or 4
  // (failed) follows on the socket's own sink from the receive thread.
  virtual int Connect(const sockaddr_in& address) = 0;
  virtual void Close() = 0;
  virtual int Listen() = 0;
  // A waiting connection with one reference for the caller, or null.
  virtual ISIPSocket* Accept() = 0;
  // Streams: waits while the outgoing queue is full; 0 once closed.
  virtual int Send(const void* data, size_t length) = 0;
  virtual PacketPtr Receive() = 0;
  // 0 when the outgoing queue is full (the datagram is dropped).
  virtual int SendTo(const void* data, size_t length, const sockaddr_in& address) = 0;
  virtual void SetEventSink(ISIPSocketNotify* sink) = 0;
  virtual ISIPSocketNotify* GetEventSink() = 0;
  virtual void SetValue(uint32_t value) = 0;
  virtual uint32_t GetValue() = 0;
  virtual void SetOwnerObject(IUnknown* owner) = 0;
  virtual IUnknown* GetOwnerObject() = 0;
  virtual void SetSignal() = 0;
  virtual void ResetSignal() = 0;
  // 0 signalled, 258 timed out.
  virtual uint32_t WaitSignal(uint32_t milliseconds) = 0;

  virtual int GetType() = 0;
  virtual int GetState() = 0;
  // The address the socket is bound to (the port the system chose for 0).
  virtual sockaddr_in LocalAddress() = 0;
  // Waits up to `milliseconds` for a queued incoming packet: true when one
  // is there. Lets a consumer wait for data instead of sleeping blindly.
  virtual bool WaitIncoming(uint32_t milliseconds) = 0;
  // Nothing waits in the outgoing queue: every packet went to the kernel.
  virtual bool OutgoingEmpty() = 0;
};

class ISIPSocketPool : public IUnknown {
 public:
  virtual int Start(const sockaddr_in& address) = 0;
  virtual void SetEventSink(ISIPSocketNotify* sink) = 0;
  // Bound and listed; one reference for the caller, or null.
  virtual ISIPSocket* CreateSocket(const sockaddr_in& local, int type) = 0;
  virtual void SetLogSink(ISIPTextSink* sink) = 0;
  virtual void* GetValue1() = 0;
  virtual void SetValue1(void* value) = 0;
  virtual void SetValue2(void* value) = 0;
  virtual void* GetValue2() = 0;
  virtual size_t SocketCount() = 0;
};

// A pool with one reference for the caller; threads start with Start.
ISIPSocketPool* CreateSocketPool();

// "a.b.c.d" and a port; false when the text is no IPv4 address.
bool MakeAddress(const char* ip, uint16_t port, sockaddr_in& out);
// Resolves a host name or address text (IPv4).
bool ResolveAddress(const char* host, uint16_t port, sockaddr_in& out);
bool SameAddress(const sockaddr_in& a, const sockaddr_in& b);

}  // namespace TSIP
