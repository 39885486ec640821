// The lookups of the remote server's and client's connections by project
// environment, and whether a project's remote client is started.
#include "collaboration/client/remote_connections.h"

#include <gtest/gtest.h>

#include "collaboration/client/remote_client_window.h"
#include "platform/host/host_environment.h"

namespace {

class RemoteConnections : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KVCoCreateHostEnvironment(nullptr, nullptr, &first_), S_OK);
    ASSERT_EQ(KVCoCreateHostEnvironment(nullptr, nullptr, &second_), S_OK);
  }
  ComPtr<IUnknown> first_, second_;
};

TEST_F(RemoteConnections, EachProjectFindsOnlyItsOwnServerAndClient) {
  TSIP::TInterConnection server, client;
  EXPECT_EQ(FindRemoteServerConnection(first_.Get()), nullptr);
  RegisterRemoteConnection(TRemoteConnectionRole::kServer, first_.Get(), &server);
  RegisterRemoteConnection(TRemoteConnectionRole::kClient, first_.Get(), &client);
  EXPECT_EQ(FindRemoteServerConnection(first_.Get()), &server);
  EXPECT_EQ(FindRemoteClientConnection(first_.Get()), &client);
  EXPECT_EQ(FindRemoteServerConnection(second_.Get()), nullptr);
  EXPECT_EQ(FindRemoteClientConnection(second_.Get()), nullptr);
  EXPECT_EQ(FindRemoteServerConnection(nullptr), nullptr);

  // The environment reached through another of its interfaces is the same.
  ComPtr<IServiceProvider> services;
  ASSERT_EQ(first_->QueryInterface(IID_OF(IServiceProvider), services.AsVoidOut()), S_OK);
  EXPECT_EQ(FindRemoteServerConnection(services.Get()), &server);

  // Only the connection entered takes itself out: a newer one stays.
  TSIP::TInterConnection newer;
  RegisterRemoteConnection(TRemoteConnectionRole::kServer, first_.Get(), &newer);
  UnregisterRemoteConnection(TRemoteConnectionRole::kServer, first_.Get(), &server);
  EXPECT_EQ(FindRemoteServerConnection(first_.Get()), &newer);
  UnregisterRemoteConnection(TRemoteConnectionRole::kServer, first_.Get(), &newer);
  UnregisterRemoteConnection(TRemoteConnectionRole::kClient, first_.Get(), &client);
  EXPECT_EQ(FindRemoteServerConnection(first_.Get()), nullptr);
  EXPECT_EQ(FindRemoteClientConnection(first_.Get()), nullptr);
}

TEST_F(RemoteConnections, AClientIsStartedOnlyWhenItsWindowIsConnectedOrConnecting) {
  EXPECT_EQ(RemoteClientStarted(nullptr), E_INVALIDARG);
  EXPECT_EQ(RemoteClientStarted(first_.Get()), S_FALSE);
  // A client entry that is no client window counts as not started.
  TSIP::TInterConnection plain;
  RegisterRemoteConnection(TRemoteConnectionRole::kClient, first_.Get(), &plain);
  EXPECT_EQ(RemoteClientStarted(first_.Get()), S_FALSE);
  UnregisterRemoteConnection(TRemoteConnectionRole::kClient, first_.Get(), &plain);
  {
    TRemoteClientWnd idle(nullptr, nullptr, first_.Get(), nullptr, {});
    RegisterRemoteConnection(TRemoteConnectionRole::kClient, first_.Get(), &idle);
    EXPECT_EQ(RemoteClientStarted(first_.Get()), S_FALSE);
    UnregisterRemoteConnection(TRemoteConnectionRole::kClient, first_.Get(), &idle);
  }
}

}  // namespace
