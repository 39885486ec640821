#pragma once
// The process-wide list of receiving transfers that wait for, or use, a
// data connection. It holds no references: a transfer leaves it when its
// data phase ends and at the latest when it is destroyed, so a Bind never
// reaches a stale transfer.
#include <string>

namespace TSIP {

class TSIPFileTransfer;

void ListTransfer(TSIPFileTransfer* transfer);
void UnlistTransfer(TSIPFileTransfer* transfer);
// With a reference for the caller, or null.
TSIPFileTransfer* FindListedTransfer(const std::string& guid);

}  // namespace TSIP
