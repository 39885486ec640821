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
// A test in the process itself may have a call made on a sender's worker
// after each block it handed to its connection, before it reads the next
// (SetSentBlockSeam): there it acts between two blocks, where a user's
// access may end while a fast reader leaves the sender nothing to wait for.
#include <cstdint>
#include <functional>
#include <string>

namespace TSIP {

// 0 unless the seam names a positive number.
int64_t SeamSendBytesPerSecond();
// `sent`: this side accepted an offer; else the peer's acceptance arrived.
void TraceAcceptance(bool sent, const std::string& guid, int64_t position);

// The sender of `guid` has handed `sent` bytes of its file to its connection.
using SentBlockSeam = std::function<void(const std::string& guid, int64_t sent)>;
// Installs the call (an empty one: none); nothing in the product does.
void SetSentBlockSeam(SentBlockSeam seam);
// Makes the call, when one is installed.
void SentBlock(const std::string& guid, int64_t sent);

}  // namespace TSIP
