// The anchor of the remote benchmark: a plain UDP forwarder in place of the
// remote server. It logs every client in with a bare 200 (no digest, no
// user table), passes each chat MESSAGE on to its addressee in the
// addressee's dialog, and relays the addressee's 200 back as the
// acknowledgement. What a server does beyond this is what the benchmark
// weighs against it.
#pragma once

#include <cstdint>
#include <string>
#include <thread>

#include "transport/files/tcp_stream.h"

namespace bench {

class TUdpForwarder {
 public:
  TUdpForwarder() = default;
  ~TUdpForwarder();
  TUdpForwarder(const TUdpForwarder&) = delete;
  TUdpForwarder& operator=(const TUdpForwarder&) = delete;

  // Binds 127.0.0.1 on a free port and starts forwarding; false when the
  // socket cannot be had.
  bool Start();
  uint16_t Port() const { return port_; }

 private:
  void Run();

  TSIP::UniqueFd socket_;
  uint16_t port_ = 0;
  TSIP::StopSignal stop_;
  std::thread thread_;
};

}  // namespace bench
