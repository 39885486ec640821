/*
 * Checks the digest headers as text first, then the login built on them: a challenge is made,
 * credentials are computed from it with a user and a password, and the check compares them with
 * what the password lookup gives. Quoted values keep their quotes in the fields, so the tests
 * expect them there and take them off before looking at a nonce itself. The login tests share a
 * fixture whose request always needs a sender and whose credentials must be made from the same
 * challenge that the check is given.
 */
#include <gtest/gtest.h>

#include <string>

#include "transport/message/digest_auth.h"
#include "transport/message/md5.h"
#include "transport/message/text_functions.h"

namespace TSIP {
namespace {

TEST(DigestCredentials, ParseInAnyOrderAndPrintBack) {
  const char* text = R"(Digest username="u", realm="r", nonce="n", response="d")";
  TSIPAuthorization a;
  ASSERT_EQ(a.Parse(text, 0), 1);
  EXPECT_EQ(a.scheme, "Digest");
  EXPECT_EQ(a.userName, "\"u\"");
  EXPECT_EQ(a.realm, "\"r\"");
  EXPECT_EQ(a.nonce, "\"n\"");
  EXPECT_EQ(a.response, "\"d\"");
  EXPECT_EQ(a.ToString(), text);

  // The printer has an order of its own, so the same values given backwards print as the first
  // text did.
  TSIPAuthorization reordered;
  ASSERT_EQ(reordered.Parse(R"(Digest response="d", nonce="n", realm="r", username="u")", 0), 1);
  EXPECT_EQ(reordered.ToString(), text);
}

TEST(DigestCredentials, UnknownParametersAreSkippedEvenWithQuotedCommas) {
  TSIPAuthorization a;
  // The comma inside "a,b" must not end the skipped parameter, or the rest of it would be read as
  // the next one and nonce would be missed.
  ASSERT_EQ(a.Parse(R"(Digest username="u", foo="a,b", nonce="n", realm="r")", 0), 1);
  EXPECT_EQ(a.nonce, "\"n\"");
  EXPECT_EQ(a.realm, "\"r\"");

  TSIPAuthorization last;
  ASSERT_EQ(last.Parse(R"(Digest username="u", realm="r", nonce="n", algorithm=MD5)", 0), 1);
  EXPECT_EQ(last.algorithm, "MD5");

  // A repeated parameter keeps its first value.
  TSIPAuthorization twice;
  ASSERT_EQ(twice.Parse(R"(Digest realm="r1", nonce="n", realm="r2", username="u")", 0), 1);
  EXPECT_EQ(twice.realm, "\"r1\"");
  EXPECT_EQ(twice.userName, "\"u\"");
}

TEST(DigestCredentials, MalformedHeadersFail) {
  // A parameter that would be skipped still has to be well formed: the open quote in the last text
  // fails the whole header.
  for (const char* bad : {
           R"(Digest username="abc, realm=r, nonce=n)",    // unclosed quote
           R"(Digest username="u", nc=1)",                  // text left too short for realm
           R"(Digest uri="/")",
           "Digest",                                         // no blank after the scheme
           R"( username="u")",                               // empty scheme
           R"(Digest username="u", foo="unclosed)",
       }) {
    TSIPAuthorization a;
    EXPECT_EQ(a.Parse(bad, 0), 0) << bad;
  }
}

TEST(DigestCredentials, ShortTokenTailEndsTheHeader) {
  TSIPAuthorization a;
  // The short tail is dropped, not refused: the header parses and the nonce count stays empty.
  ASSERT_EQ(a.Parse(R"(Digest username="u", realm="r", nonce="n", response="d", opaque="o", nc=1)", 0), 1);
  EXPECT_EQ(a.opaque, "\"o\"");
  EXPECT_EQ(a.nonceCount, "");
  const char* next = nullptr;
  tsip_string field;
  // A result of 1 with a null next tells the caller that there is nothing more to read, while the
  // field keeps what it had.
  EXPECT_EQ(ReadTokenParam("nc", "nc=12", field, &next), 1);
  EXPECT_EQ(next, nullptr);
  EXPECT_EQ(field, "");
}

TEST(DigestChallenge, ParsePrintAndEmptyRealm) {
  TSIPWWWAuthenticate w;
  ASSERT_EQ(w.Parse(R"(Digest realm="R", nonce="abc", algorithm=MD5)", 0), 1);
  EXPECT_EQ(w.realm, "\"R\"");
  EXPECT_EQ(w.algorithm, "MD5");
  EXPECT_EQ(w.ToString(), R"(Digest realm="R", nonce="abc", algorithm=MD5)");
  // A challenge without a realm prints as nothing, even though its nonce is still set.
  w.realm.clear();
  EXPECT_EQ(w.ToString(), "");
}

TEST(DigestAuthenticationInfo, PrintsQopFirst) {
  TSIPAuthenticationInfo info;
  // The input has qop last, so the printed order comes from the printer, not from the text.
  ASSERT_EQ(info.Parse(R"(nextnonce="abc", qop=auth)", 0), 1);
  EXPECT_EQ(info.nextNonce, "\"abc\"");
  EXPECT_EQ(info.qop, "auth");
  EXPECT_EQ(info.ToString(), R"(qop=auth, nextnonce="abc")");
}

TEST(DigestLogin, ChallengeHasFreshNonceAndFixedRealm) {
  const TSIPWWWAuthenticate first = MakeChallenge();
  const TSIPWWWAuthenticate second = MakeChallenge();
  EXPECT_EQ(first.realm, second.realm);
  EXPECT_NE(first.nonce, second.nonce);
  const std::string nonce = Unquote(first.nonce.c_str()).str();
  // Without its quotes the nonce is 32 lower-case hex digits.
  ASSERT_EQ(nonce.size(), 32u);
  EXPECT_EQ(nonce.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(first.ToString(), "Digest realm=" + std::string(kDigestRealm) + ", nonce=" +
                                  first.nonce.str() + ", algorithm=MD5");
}

// Plays both ends of a login: Sign answers the challenge as a client would, and Check judges the
// request as the server. The sender in From stays user1 unless a test parses another, so signing
// as someone else makes the two names differ.
class CredentialCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    challenge_ = MakeChallenge();
    request_ = ComPtr<TSIPMessage>::Adopt(new TSIPMessage());
    request_->from.Parse("<sip:user1@pc2:5061>;tag=7", 0);
  }
  void Sign(const char* user, const char* password) {
    // Credentials are appended to a list, so the earlier ones go first; otherwise index 0 would
    // still be those of the last Sign.
    request_->authorization.Clear();
    request_->authorization.Append(MakeCredentials(challenge_, user, password));
  }
  CredentialCheck Check() {
    // The lookup knows two users and reports others by returning false, which is what makes the
    // check answer kUnknownUser rather than kRefused.
    return CheckCredentials(*request_, challenge_, [](const std::string& user, std::string& password) {
      if (user == "user1") password = "secret1";
      else if (user == "user2") password = "secret2";
      else return false;
      return true;
    });
  }
  TSIPWWWAuthenticate challenge_;
  ComPtr<TSIPMessage> request_;
};

TEST_F(CredentialCheckTest, AcceptsOnlyTheRightPasswordOfTheSender) {
  Sign("user1", "secret1");
  // A reference into the request's list: it is used only before the next Sign, which clears that
  // list.
  const TSIPAuthorization& sent = request_->authorization[0];
  EXPECT_EQ(sent.ToString(), "Digest username=\"user1\", realm=" + challenge_.realm.str() + ", nonce=" +
                                 challenge_.nonce.str() + ", response=" + sent.response.str() +
                                 ", algorithm=MD5");
  EXPECT_EQ(Check(), CredentialCheck::kAccepted);

  Sign("user1", "wrong");
  EXPECT_EQ(Check(), CredentialCheck::kRefused);

  Sign("nobody", "x");
  EXPECT_EQ(Check(), CredentialCheck::kUnknownUser);

  // A request with no credentials gets the same answer as one from an unknown user.
  request_->authorization.Clear();
  EXPECT_EQ(Check(), CredentialCheck::kUnknownUser);
}

TEST_F(CredentialCheckTest, ValidDigestOfAnotherUserDoesNotLogInTheSender) {
  // The response is right for user2's password, but From names user1, so knowing one account's
  // password does not let a user send as another.
  Sign("user2", "secret2");
  EXPECT_EQ(Check(), CredentialCheck::kRefused);
  // The user names compare case-sensitively, after %-decoding the From user.
  request_->from.Parse("<sip:User1@pc2:5061>", 0);
  Sign("user1", "secret1");
  EXPECT_EQ(Check(), CredentialCheck::kRefused);
  // %31 is "1", so From reads user1 again. The credentials are those signed above, which shows
  // that changing From does not change the digest.
  request_->from.Parse("<sip:user%31@pc2:5061>", 0);
  EXPECT_EQ(Check(), CredentialCheck::kAccepted);
}

// The response is compared as text, so the same hex value in capitals is refused.
TEST_F(CredentialCheckTest, UpperCaseResponseDoesNotMatch) {
  Sign("user1", "secret1");
  std::string upper = request_->authorization[0].response.str();
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  request_->authorization[0].response = upper;
  EXPECT_EQ(Check(), CredentialCheck::kRefused);
}

TEST_F(CredentialCheckTest, ResponseIsMd5OfPasswordAndNonceOnly) {
  Sign("user1", "secret1");
  const std::string nonce = Unquote(challenge_.nonce.c_str()).str();
  TSIPMD5 md5;
  // The hashed text is "secret1:" and the nonce without its quotes; the quotes around the result
  // belong to the header field. User name and realm do not enter, so both ends must build exactly
  // this text to agree.
  const std::string expected = "\"" + std::string(md5.Digest(("secret1:" + nonce).c_str())) + "\"";
  EXPECT_EQ(request_->authorization[0].response, expected);
}

}  // namespace
}  // namespace TSIP
