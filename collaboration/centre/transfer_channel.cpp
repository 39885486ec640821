/*
 * Answers the file transfer channel for an environment. A finder installed beforehand takes
 * precedence; otherwise the environment's remote server connection is wrapped in an adapter that
 * forwards each call to it. With neither a finder nor a connection the caller gets null.
 */
#include "collaboration/centre/transfer_channel.h"

#include "collaboration/client/remote_connections.h"
#include "transport/connection/inter_connection.h"

namespace centre {
namespace {

class TServerChannel : public TTransferChannel {
 public:
  // The pointer is borrowed: the channel does not delete the connection, so it must not be used
  // after the connection is gone.
  explicit TServerChannel(TSIP::TInterConnection* connection) : connection_(connection) {}
  GUID SendFileTo(const std::string& user, const std::string& path, const std::string& comment,
                  std::string* why_not) override {
    const GUID id = connection_->SendFileTo(user, path, comment);
    // The reason is fetched only after a null id; on success `why_not` keeps what it held.
    if (id == GUID_NULL && why_not != nullptr) *why_not = connection_->FileRefusal();
    return id;
  }
  int GetFileTransferState(const GUID& id, std::string* status, int* percent) override {
    return connection_->GetFileTransferState(id, status, percent);
  }
  int CancelFileTransfer(const GUID& id) override { return connection_->CancelFileTransfer(id); }
  bool Sends() const override { return connection_->ServerTerminal() != nullptr; }

 private:
  TSIP::TInterConnection* connection_;
};

std::function<std::unique_ptr<TTransferChannel>(IUnknown*)>& Finder() {
  static std::function<std::unique_ptr<TTransferChannel>(IUnknown*)> finder;
  return finder;
}

}  // namespace

std::unique_ptr<TTransferChannel> FindTransferChannel(IUnknown* environment) {
  // An installed finder's answer is final: if it returns null, the server connection is not tried.
  if (Finder()) return Finder()(environment);
  TSIP::TInterConnection* connection = FindRemoteServerConnection(environment);
  if (connection == nullptr) return nullptr;
  return std::make_unique<TServerChannel>(connection);
}

void SetTransferChannelFinder(std::function<std::unique_ptr<TTransferChannel>(IUnknown*)> finder) {
  Finder() = std::move(finder);
}

}  // namespace centre
