#pragma once
// The three-step login of a file data connection (Login, Password, Bind)
// for both ends: the connecting side that sends a file and the accepting
// side behind the file port. The login only speaks lines; the connection
// around it (IFileLoginHost) writes them, looks up passwords and transfers,
// and learns the outcome.
#include <cstddef>
#include <string>

#include "transport/files/line_parser.h"

namespace TSIP {

class IFileLoginHost {
 public:
  virtual ~IFileLoginHost() = default;
  virtual void WriteLine(const std::string& line) = 0;
  // Accepting side. False when there is nobody to ask for passwords.
  virtual bool CanCheckPasswords() const = 0;
  // False for a user the terminal does not know.
  virtual bool GetUserPassword(const std::string& user, std::string& password) = 0;
  // Claims the waiting transfer of this guid for the authenticated user;
  // false when there is none the user may bind.
  virtual bool BindTransfer(const std::string& guid, const std::string& user) = 0;
  // The login has ended with kReady or kFailed.
  virtual void LoginFinished(int outcome) = 0;
  // Accepting side. Whether the password of `user` may be checked now; a
  // login told no waits unanswered until Resume finds it may.
  virtual bool MayCheckPassword(const std::string& /*user*/) { return true; }
  // Accepting side: the password of `user` was right.
  virtual void PasswordAccepted(const std::string& /*user*/) {}
  // Accepting side, after PasswordAccepted: whether the right password may
  // be answered now (its connection then holds a place for its Bind); a
  // login told no waits unanswered until Resume finds it may.
  virtual bool MayAnswerAccepted() { return true; }
  // Accepting side: a line was refused, and why; `checked` when a password
  // was checked (a wrong one, or one of a user nobody knows).
  virtual void LoginRefused(const std::string& /*user*/, const char* /*why*/, bool /*checked*/) {}
};

// Why LoginRefused names a user's password found wrong: the refusal log
// names such guessers first.
inline constexpr char kFileLoginWrongPassword[] = "wrong password";

class TSIPFileLogin {
 public:
  enum Role { kNoRole = 0, kConnecting = 1, kAccepting = 2 };
  enum State {
    kNew = 0,
    kLoginSent = 1,
    kLoginReceived = 2,
    kPasswordSent = 3,
    kAuthenticated = 4,
    kBindSent = 5,
    kDone = 6,
    kFailed = 7,
  };
  enum Outcome { kReady = 5, kFailedOutcome = 6 };
  // A user nobody knows may be named again after "404 NotFound", but the
  // connection closes at this many such refusals.
  static constexpr int kRefusalsPerConnection = 3;

  explicit TSIPFileLogin(IFileLoginHost& host) : host_(host) {}

  void StartConnecting(const std::string& user, const std::string& password,
                       const std::string& guid);
  void StartAccepting();

  // Feeds bytes received on the connection and answers how many the login
  // used. Parsing stops when the login finishes: what follows the last line
  // in the same read is file data and belongs to the transfer.
  size_t Input(const char* data, size_t length);

  // The connection closed under the login.
  void ConnectionClosed();

  // Waiting for the host to let its password be checked, or to let a
  // right one be answered: Input takes nothing meanwhile. Resume asks the
  // host again and goes on when it may.
  bool Waiting() const { return waiting_; }
  void Resume();

  int Role() const { return role_; }
  int State() const { return state_; }
  bool Finished() const { return finished_; }
  bool Authenticated() const { return authenticated_; }
  const std::string& User() const { return user_; }
  const std::string& Nonce() const { return nonce_; }

 private:
  void HandleAcceptingLine();
  void HandleConnectingLine();
  // Answers the line and ends the login; `why` (when given) tells the host.
  void Refuse(const char* line, const char* why = nullptr);
  void CheckPassword();
  void AnswerAccepted();
  void Finish(int outcome);

  IFileLoginHost& host_;
  int role_ = kNoRole;
  int state_ = kNew;
  bool authenticated_ = false;
  bool finished_ = false;
  bool waiting_ = false;
  int refusals_ = 0;
  TSIPLineParser parser_;
  std::string user_;
  std::string password_;
  std::string nonce_;
  std::string guid_;
  std::string digest_;  // the Password line's, while its check waits
};

}  // namespace TSIP
