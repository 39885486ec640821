// What the sending dialog needs of the remote server's connection: hand it
// a file for a user, ask a transfer's state, cancel a transfer. The
// product's channel is the server connection of the environment's project;
// tests put a channel of their own in its place.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/com/com.h"

namespace centre {

class TTransferChannel {
 public:
  virtual ~TTransferChannel() = default;
  // The transfer's id; GUID_NULL when the file is not offered, with why in
  // words in `why_not` ("somchai is not online").
  virtual GUID SendFileTo(const std::string& user, const std::string& path, const std::string& comment,
                          std::string* why_not) = 0;
  // -1 for an unknown id; else 1 with the status text and the percentage.
  virtual int GetFileTransferState(const GUID& id, std::string* status, int* percent) = 0;
  virtual int CancelFileTransfer(const GUID& id) = 0;
  // Whether files go out through it now: its server runs. A job's server
  // connection is there while the job is open, served or not.
  virtual bool Sends() const { return true; }
};

// The channel of the environment's remote server connection, or null when
// the project has none.
std::unique_ptr<TTransferChannel> FindTransferChannel(IUnknown* environment);
// Tests: answer channels from `finder` instead (null restores the product's).
void SetTransferChannelFinder(std::function<std::unique_ptr<TTransferChannel>(IUnknown*)> finder);

}  // namespace centre
