/*
 * Sends one datagram between two sockets of the same pool over loopback and checks that its bytes
 * and its sender's address arrive unchanged.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include "transport/terminal/socket_pool.h"

namespace TSIP {
namespace {

TEST(SocketPool, DatagramsTravelBetweenTwoLoopbackSockets) {
  ISIPSocketPool* pool = CreateSocketPool();
  sockaddr_in local{};
  // Port 0 leaves the choice to the system, so both sockets can use `local`; the real ports come
  // from LocalAddress.
  ASSERT_TRUE(MakeAddress("127.0.0.1", 0, local));
  pool->Start(local);
  ComPtr<ISIPSocket> a = ComPtr<ISIPSocket>::Adopt(pool->CreateSocket(local, kSocketDatagram));
  ComPtr<ISIPSocket> b = ComPtr<ISIPSocket>::Adopt(pool->CreateSocket(local, kSocketDatagram));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->Connect(b->LocalAddress()), 1);  // a datagram connect only stores the address
  ASSERT_EQ(a->SendTo("ping", 4, b->LocalAddress()), 1);
  ASSERT_TRUE(b->WaitIncoming(5000));
  PacketPtr packet = b->Receive();
  ASSERT_TRUE(packet);
  EXPECT_EQ(std::string(packet->data.data(), packet->length), "ping");
  EXPECT_TRUE(SameAddress(packet->address, a->LocalAddress()));
  // A type the pool does not make yields null.
  EXPECT_EQ(pool->CreateSocket(local, 3), nullptr);
  a.Reset();
  b.Reset();
  pool->Release();
}

}  // namespace
}  // namespace TSIP
