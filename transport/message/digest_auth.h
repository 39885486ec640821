#pragma once
// The login digest: the server's challenge, the client's credentials and the
// server's check. The response is MD5(password ":" nonce) under a fixed
// quoted realm, so unmodified peers interoperate.
#include <functional>
#include <string>

#include "transport/message/digest_headers.h"
#include "transport/message/sip_message.h"

namespace TSIP {

// The realm of every challenge, with its quotes.
constexpr const char* kDigestRealm = "\"Korvel Tools\"";

// Scheme Digest, the fixed realm, a fresh random nonce (quoted 32 hex
// digits) and algorithm MD5. A new challenge never repeats a nonce.
TSIPWWWAuthenticate MakeChallenge();
// The same with the nonce given (unquoted).
TSIPWWWAuthenticate MakeChallenge(const std::string& nonce);

// Credentials for the first challenge of a 401: scheme, realm, nonce and
// algorithm as received; username and response quoted. The user name and
// password are bytes in the peer's code page.
TSIPAuthorization MakeCredentials(const TSIPWWWAuthenticate& challenge, const char* userName,
                                  const char* password);

enum class CredentialCheck {
  kAccepted,     // 200
  kRefused,      // 403: wrong response, or credentials of another user
  kUnknownUser,  // 404
};

// Password of a user (in the peer's code page), false for an unknown user.
using PasswordLookup = std::function<bool(const std::string& user, std::string& password)>;

// Checks the request's first Authorization against the challenge kept with
// the dialog. The credentials must name the user the request comes from
// (the %-decoded From user, case-sensitive): a valid digest of one user does
// not log in another.
CredentialCheck CheckCredentials(const TSIPMessage& request, const TSIPWWWAuthenticate& challenge,
                                 const PasswordLookup& passwordOf);

}  // namespace TSIP
