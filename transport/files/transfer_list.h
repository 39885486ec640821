#pragma once
// The process-wide list of transfers that wait for a data connection at a
// file port: a server's receivers, and a server's senders whose addressee
// connects. It holds no references: a transfer leaves it when its data
// phase ends and at the latest when it is destroyed, so a Bind never
// reaches a stale transfer.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace TSIP {

class TSIPFileTransfer;

// `owner` names the file port (its terminal) whose listener may hand the
// transfer a connection; one process may run several terminals, so a
// listener never sees another terminal's transfers.
void ListTransfer(TSIPFileTransfer* transfer, const void* owner);
void UnlistTransfer(TSIPFileTransfer* transfer);
// The first listed transfer of that guid (ignoring case) and owner, with a
// reference for the caller, or null.
TSIPFileTransfer* FindListedTransfer(const std::string& guid, const void* owner);
// Whether a transfer of that owner listed at `time` or before waits for a
// connection `user` may bind: a client connects the moment its transfer
// waits, so a connection of his that came after is the one awaited.
bool AwaitsConnectionSince(const std::string& user, const void* owner, std::chrono::steady_clock::time_point time);
// How many such transfers await a connection of `user` from `address`
// (IPv4, host order), the address of the dialog that made each: his client
// opens one connection for each, from where it logged in.
size_t AwaitedConnectionsFrom(const std::string& user, const void* owner, uint32_t address,
                              std::chrono::steady_clock::time_point time);

}  // namespace TSIP
