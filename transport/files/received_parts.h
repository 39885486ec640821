#pragma once
// The parts received files grow in, FileTmp/<guid>, and who may write each.
// Files of every user share the folder under their transfer's guid alone
// (the name peers and the readers of the folder expect), so the process
// remembers who offered each part and which receiver holds it: only that
// user's receivers resume it, one at a time, an earlier receiver never
// removes what a later one took over, and a file that arrived whole is
// never opened for writing again.
#include <cstdint>
#include <string>

#include "transport/files/tcp_stream.h"

namespace TSIP {

struct PartOffer {
  std::string guid;
  std::string user;  // who offered it
  int64_t size = 0;
  // A file of the guid that this process knows nothing of (an earlier
  // run's) is taken as the offer's part. A client does: its files come
  // from its server alone, and resume after a restart. A server does not:
  // it cannot tell whose such a file is, and resumes a part only within
  // the dialog that offered it anyway.
  bool adoptUnknownPart = false;
};

// A receiver's hold on its part.
struct PartClaim {
  std::string key;
  uint64_t id = 0;
};

struct ReceiveFile {
  UniqueFd fd;         // positioned at its end; read-only when it already holds the whole offer
  int64_t length = 0;  // bytes it already held when opened
  std::string path;    // FileTmp/<guid>
  PartClaim claim;
  bool wasWhole = false;  // a receiver of this process left it whole
};

// Opens (creating when missing) FileTmp/<guid> for the receiver of the
// offer. Refused, with the reason for the log in `why`: a text that is not
// a transfer guid (no path from the network names a file elsewhere), a
// FileTmp that is a link or not ours, a guid another user offered, a part
// another receiver still holds, a link or anything but a plain file of ours
// under the guid, a file this process did not make (unless adopted), a
// whole file of another size.
bool OpenReceiveFile(const PartOffer& offer, ReceiveFile* file, std::string* why);

// The receiver ended; a done one leaves a whole file.
void ReceiveEnded(const PartClaim& claim, bool whole);
// Removes the part while the claim still holds it and it is not whole;
// whether it did.
bool DropPart(const PartClaim& claim);

}  // namespace TSIP
