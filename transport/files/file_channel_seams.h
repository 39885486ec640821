#pragma once
// Test seams of the file data channel, read from the environment when a
// transfer starts. The product sets neither; tests of whole processes use
// them where no terminal option reaches:
//   KV_TEST_FILE_SEND_RATE  bytes per second every sender keeps to when its
//                           own pace names none (a test cuts a transfer
//                           half-way by killing the receiver);
//   KV_TEST_FILE_TRACE      a file to which every acceptance sent or read
//                           is appended as "AcceptFile sent GUID POSITION" or
//                           "AcceptFile read GUID POSITION".
#include <cstdint>
#include <string>

namespace TSIP {

// 0 unless the seam names a positive number.
int64_t SeamSendBytesPerSecond();
// `sent`: this side accepted an offer; else the peer's acceptance arrived.
void TraceAcceptance(bool sent, const std::string& guid, int64_t position);

}  // namespace TSIP
