#pragma once
// Unguessable identifiers of the protocol, from the system's cryptographic
// random source, in the printed forms peers expect: a guessed tag, branch,
// Call-ID or nonce would let a stranger step into another user's dialog or
// replay a login.
#include <cstddef>

#include "transport/message/tsip_string.h"

namespace TSIP {

// Fills the buffer from getrandom(2); throws std::system_error when the
// system has no random source to give.
void RandomBytes(void* buffer, size_t length);

// 32 lowercase hexadecimal digits: challenge nonces and file-channel nonces.
tsip_string NewNonce();
// "z9hG4bK" and 16 lowercase hexadecimal digits.
tsip_string NewBranch();
// 16 lowercase hexadecimal digits: the identifier part of a Call-ID.
tsip_string NewCallIdIdentifier();
// 16 decimal digits, no leading zero: a dialog's local tag.
tsip_string NewLocalTag();

}  // namespace TSIP
