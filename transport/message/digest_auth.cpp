/*
 * Makes the server's login challenge, the client's answer to it and the server's check of that
 * answer. The nonce ties the three together: it travels quoted, and both sides unquote it before
 * DigestOf, so they hash the same bytes. The check uses the nonce of the challenge it is given and
 * does not read the one in the credentials.
 */
#include "transport/message/digest_auth.h"

#include "transport/message/md5.h"
#include "transport/message/random_tokens.h"
#include "transport/message/text_functions.h"

namespace TSIP {

TSIPWWWAuthenticate MakeChallenge() { return MakeChallenge(NewNonce().str()); }

TSIPWWWAuthenticate MakeChallenge(const std::string& nonce) {
  TSIPWWWAuthenticate challenge;
  challenge.scheme = tsip_string("Digest");
  challenge.realm = tsip_string(kDigestRealm);
  challenge.nonce = Quote(nonce.c_str());
  challenge.algorithm = tsip_string("MD5");
  return challenge;
}

TSIPAuthorization MakeCredentials(const TSIPWWWAuthenticate& challenge, const char* userName,
                                  const char* password) {
  TSIPAuthorization credentials;
  credentials.scheme = challenge.scheme;
  credentials.realm = challenge.realm;
  credentials.nonce = challenge.nonce;
  credentials.algorithm = challenge.algorithm;
  credentials.userName = Quote(userName);
  credentials.response = Quote(DigestOf(password, Unquote(challenge.nonce.c_str()).c_str()).c_str());
  return credentials;
}

CredentialCheck CheckCredentials(const TSIPMessage& request, const TSIPWWWAuthenticate& challenge,
                                 const PasswordLookup& passwordOf) {
  // A request without the header is checked as one with empty credentials, so the lookup is asked
  // for an empty user name.
  const TSIPAuthorization none;
  const TSIPAuthorization& credentials = request.authorization.Empty() ? none : request.authorization[0];
  const tsip_string user = Unquote(credentials.userName.c_str());
  std::string password;
  if (!passwordOf || !passwordOf(user.str(), password)) return CredentialCheck::kUnknownUser;
  // This follows the lookup, so an unknown name gives kUnknownUser even when it differs from the
  // From user.
  if (request.from.address.user.str() != user.str()) return CredentialCheck::kRefused;
  const tsip_string expected = DigestOf(password.c_str(), Unquote(challenge.nonce.c_str()).c_str());
  if (Unquote(credentials.response.c_str()) != expected) return CredentialCheck::kRefused;
  return CredentialCheck::kAccepted;
}

}  // namespace TSIP
