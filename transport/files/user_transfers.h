#pragma once
// The transfers of a server's file port by user, from the moment each is
// made to its end: those that wait for his connection and those that move
// data on it. The transfer list (transfer_list.h) holds only the first kind;
// when a user may no longer use the server, or his password changed, every
// one of his must stop, a part he was sending among them. Like the transfer
// list it holds no references.
#include <cstddef>
#include <string>

namespace TSIP {

class TSIPFileTransfer;

// `filePort` names the file port (its terminal), `user` the transfer's peer
// user as his logins name him (the peer's code page).
void KeepUserTransfer(TSIPFileTransfer* transfer, const void* filePort, const std::string& user);
void ForgetUserTransfer(TSIPFileTransfer* transfer);

// Stops every transfer of `user` at the file port, whatever it is doing
// (TSIPFileTransfer::StopForItsUser): its connection closes, and its own
// worker removes a part received. Any thread; it waits for none of them.
// How many were still running.
size_t EndTransfersOf(const std::string& user, const void* filePort);

}  // namespace TSIP
