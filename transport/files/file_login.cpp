/*
 * Runs both ends of a line-based login as a state machine, driven by received bytes and answering
 * through the host. Input cuts the bytes into lines and hands each to the handler of the current
 * role, which checks it against state_ and writes the next line or ends the login through Finish.
 * The accepting end can pause on waiting_ until Resume, while the host holds back a password check
 * or its answer. One of the Start methods must come before Input, since it sets the role.
 */
#include "transport/files/file_login.h"

#include <strings.h>

#include "transport/files/transfer_guid.h"
#include "transport/message/md5.h"
#include "transport/message/random_tokens.h"

namespace TSIP {

namespace {

bool Is(const std::string& word, const char* name) { return strcasecmp(word.c_str(), name) == 0; }

// Returns a reference, so the empty fallback is static and outlives the call.
const std::string& FirstArgument(const std::vector<std::string>& arguments) {
  static const std::string kNone;
  return arguments.empty() ? kNone : arguments.front();
}

}  // namespace

// The password is kept until Finish, because its digest needs the nonce that arrives with the 210
// answer.
void TSIPFileLogin::StartConnecting(const std::string& user, const std::string& password,
                                    const std::string& guid) {
  role_ = kConnecting;
  state_ = kLoginSent;
  finished_ = false;
  user_ = user;
  password_ = password;
  guid_ = guid;
  parser_.Clear();
  host_.WriteLine("Login " + user + "\n");
}

void TSIPFileLogin::StartAccepting() {
  role_ = kAccepting;
  state_ = kNew;
  finished_ = false;
  waiting_ = false;
  refusals_ = 0;
  parser_.Clear();
}

// A partial line stays in parser_ between calls. The count returned matters to the caller: bytes
// past it were not looked at, because the login finished or began to wait, and the caller must
// keep them or pass them on.
size_t TSIPFileLogin::Input(const char* data, size_t length) {
  size_t used = 0;
  while (!finished_ && !waiting_ && used < length) {
    size_t consumed = 0;
    const auto result = parser_.Parse(data + used, length - used, &consumed);
    used += consumed;
    if (result == TSIPLineParser::kLine) {
      if (role_ == kAccepting)
        HandleAcceptingLine();
      else
        HandleConnectingLine();
      // Cleared only after the handler returns, since the handlers hold references into the
      // parser's command and arguments.
      parser_.Clear();
    } else if (result == TSIPLineParser::kUnparseable) {
      Refuse("400 Error\n", "a malformed line");
    } else if (parser_.WordBufferFull() || parser_.LineTooLong()) {
      // Such a line could never end; waiting for it would hold the
      // connection open for ever, and reading on would only feed it.
      Refuse("400 Error\n", "a line too long");
    }
  }
  return used;
}

void TSIPFileLogin::ConnectionClosed() {
  if (!finished_) Finish(kFailedOutcome);
}

// Without `why` the host hears only the outcome, as when CheckPassword has already reported the
// refusal itself.
void TSIPFileLogin::Refuse(const char* line, const char* why) {
  if (why != nullptr && role_ == kAccepting) host_.LoginRefused(user_, why, false);
  host_.WriteLine(line);
  Finish(kFailedOutcome);
}

void TSIPFileLogin::Resume() {
  if (!waiting_ || finished_) return;
  if (authenticated_) return AnswerAccepted();
  if (!host_.MayCheckPassword(user_)) return;
  // Cleared before the check: an unknown user leaves the login open, and Input would take no
  // further line while this is set.
  waiting_ = false;
  CheckPassword();
}

void TSIPFileLogin::CheckPassword() {
  const std::string digest = std::move(digest_);
  digest_.clear();
  std::string password;
  if (!host_.GetUserPassword(user_, password)) {
    host_.LoginRefused(user_, "unknown user", true);
    // With a limit of 3, the first and second unknown users get their 404 and may try again; the
    // third ends the login.
    if (++refusals_ >= kRefusalsPerConnection) return Refuse("404 NotFound\n");
    host_.WriteLine("404 NotFound\n");
    return;
  }
  // The connecting end makes its digest by the same call from its own password and the nonce it
  // was sent, so equal passwords give equal text.
  const tsip_string expected = DigestOf(password.c_str(), nonce_.c_str());
  if (digest != expected.c_str()) {
    host_.LoginRefused(user_, kFileLoginWrongPassword, true);
    return Refuse("403 Forbidden\n");
  }
  state_ = kAuthenticated;
  authenticated_ = true;
  host_.PasswordAccepted(user_);
  AnswerAccepted();
}

void TSIPFileLogin::AnswerAccepted() {
  waiting_ = !host_.MayAnswerAccepted();
  if (!waiting_) host_.WriteLine("200 OK\n");
}

// The guard lets LoginFinished be called once per started login, even if the connection closes
// afterwards.
void TSIPFileLogin::Finish(int outcome) {
  if (finished_) return;
  finished_ = true;
  if (outcome == kFailedOutcome) state_ = kFailed;
  password_.clear();
  host_.LoginFinished(outcome);
}

void TSIPFileLogin::HandleAcceptingLine() {
  const std::string& command = parser_.Command();
  const auto& arguments = parser_.Arguments();
  if (Is(command, "login")) {
    // A Login without a name keeps the user named before.
    if (!arguments.empty()) user_ = arguments.front();
    state_ = kLoginReceived;
    // A random nonce: one made from the tick count could be guessed, and a
    // recorded Password line replayed.
    nonce_ = NewNonce();
    host_.WriteLine("210 " + nonce_ + "\n");
  } else if (Is(command, "password")) {
    if (state_ != kLoginReceived) return Refuse("400 Error\n", "a password before its login");
    if (!host_.CanCheckPasswords()) return Refuse("501 Not implemented\n");
    // Copied, because the parser is cleared before a waiting check resumes. A missing argument
    // becomes an empty digest.
    digest_ = FirstArgument(arguments);
    // Guesses are checked no faster than the host lets them: the answer
    // waits, and so does whatever the peer sent after the line.
    if (!host_.MayCheckPassword(user_)) {
      waiting_ = true;
      return;
    }
    CheckPassword();
  } else if (Is(command, "bind")) {
    if (state_ != kAuthenticated) return Refuse("403 Forbidden\n", "a bind before its login");
    if (arguments.empty()) return;
    const std::string& guid = arguments.front();
    // The form of the guid is tested first, so a malformed one never reaches the host's lookup.
    if (!IsTransferGuid(guid) || !host_.BindTransfer(guid, user_))
      return Refuse("403 Forbidden\n", "no transfer of this user to bind");
    state_ = kDone;
    host_.WriteLine("200 OK\n");
    Finish(kReady);
  } else {
    Refuse("400 Error\n", "an unknown command");
  }
}

void TSIPFileLogin::HandleConnectingLine() {
  const std::string& answer = parser_.Command();
  const auto& arguments = parser_.Arguments();
  if (answer == "210") {
    if (state_ != kLoginSent) return Refuse("400 Error\n");
    // A challenge without a nonce is passed over, and the state still allows a complete one.
    if (arguments.empty()) return;
    nonce_ = arguments.front();
    state_ = kPasswordSent;
    const tsip_string digest = DigestOf(password_.c_str(), nonce_.c_str());
    host_.WriteLine(std::string("Password ") + digest.c_str() + "\n");
  } else if (answer == "200") {
    // The same 200 answers both Password and Bind, so state_ tells which. With no guid to bind,
    // the first 200 already completes the login.
    if (state_ == kPasswordSent) {
      authenticated_ = true;
      state_ = kBindSent;
      if (!guid_.empty()) {
        host_.WriteLine("Bind " + guid_ + "\n");
      } else {
        state_ = kDone;
        Finish(kReady);
      }
    } else if (state_ == kBindSent) {
      state_ = kDone;
      Finish(kReady);
    } else {
      Refuse("400 Error\n");
    }
  } else if (answer == "400" || answer == "403" || answer == "404" || answer == "501") {
    // Any other answer matches no branch and leaves the login waiting as it was.
    Finish(kFailedOutcome);
  }
}

}  // namespace TSIP
