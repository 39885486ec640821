#pragma once
// The "SendFile" handler: a valid offer in a dialog makes a receiving
// transfer and sends the acceptance.
#include <atomic>

#include "transport/terminal/sip_terminal.h"

namespace TSIP {

class TSendFileMethod final : public ISIPMethodHandler {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_FAIL; }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override;
  int Execute(ISIPDialog* dialog, TSIPMethodBody* body) override;

 private:
  std::atomic<ULONG> refs_{1};
};

}  // namespace TSIP
