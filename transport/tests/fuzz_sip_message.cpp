// libFuzzer target: the message parser on arbitrary datagrams, then the
// printer on what parsed. The sanitizers are the oracle.
#include <cstddef>
#include <cstdint>

#include "transport/message/sip_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > TSIP::kMaxDatagram) return 0;
  auto message = TSIP::TSIPMessage::FromDatagram(data, size);
  if (message) {
    const char* out = nullptr;
    message->Print(&out);
  }
  // The constructor keeps a half-parsed message: it must print safely too.
  TSIP::TSIPMessage* partial = new TSIP::TSIPMessage(reinterpret_cast<const char*>(data), size);
  const char* out = nullptr;
  partial->Print(&out);
  partial->Release();
  return 0;
}
