// Sends COUNT messages of SIZE bytes to the channel at PATH, each starting
// with its 32-bit index, as an engine program reports its epochs.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/process/datagram_channel.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s PATH COUNT SIZE\n", argv[0]);
    return 2;
  }
  const long count = std::atol(argv[2]);
  const size_t size = static_cast<size_t>(std::atol(argv[3]));
  kv::process::DatagramSender sender;
  std::string error;
  if (!sender.Connect(argv[1], &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::vector<uint8_t> message(size < 4 ? 4 : size, 0xA5);
  for (long i = 0; i < count; ++i) {
    const uint32_t index = static_cast<uint32_t>(i);
    std::memcpy(message.data(), &index, sizeof index);
    if (!sender.Send(message.data(), message.size(), &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
  }
  return 0;
}
