#include "platform/proccore/rtk_epoch_message.h"

#include <cstring>

namespace kv::rtkeng {

namespace {

template <class T>
void Put(std::array<uint8_t, kEpochMessageSize>& bytes, size_t offset, T value) {
  std::memcpy(bytes.data() + offset, &value, sizeof value);
}

template <class T>
T Get(std::span<const uint8_t> bytes, size_t offset) {
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

}  // namespace

std::array<uint8_t, kEpochMessageSize> EncodeEpochMessage(const EpochMessage& message) {
  using namespace message_offset;
  std::array<uint8_t, kEpochMessageSize> bytes{};
  Put<double>(bytes, kSecondsOfDay, message.seconds_of_day);
  Put<uint8_t>(bytes, kSkip, message.skip ? 1 : 0);
  Put<uint8_t>(bytes, kQuality, message.quality);
  Put<uint8_t>(bytes, kSatellites, message.satellites);
  Put<uint8_t>(bytes, kDay, message.day);
  Put<uint8_t>(bytes, kMonth, message.month);
  Put<int16_t>(bytes, kYear, message.year);
  Put<uint8_t>(bytes, kFixed, message.fixed ? 1 : 0);
  for (size_t i = 0; i < 3; ++i) Put<double>(bytes, kVector + 8 * i, message.vector[i]);
  for (size_t i = 0; i < 6; ++i) Put<double>(bytes, kCovariance + 8 * i, message.covariance[i]);
  for (size_t i = 0; i < 3; ++i) Put<double>(bytes, kBaseAntenna + 8 * i, message.base_antenna[i]);
  return bytes;
}

std::optional<EpochMessage> DecodeEpochMessage(std::span<const uint8_t> bytes) {
  using namespace message_offset;
  if (bytes.size() < kEpochMessageMinimumSize) return std::nullopt;
  EpochMessage message;
  message.seconds_of_day = Get<double>(bytes, kSecondsOfDay);
  message.skip = Get<uint8_t>(bytes, kSkip) != 0;
  message.quality = Get<uint8_t>(bytes, kQuality);
  message.satellites = Get<uint8_t>(bytes, kSatellites);
  message.day = Get<uint8_t>(bytes, kDay);
  message.month = Get<uint8_t>(bytes, kMonth);
  message.year = Get<int16_t>(bytes, kYear);
  message.fixed = Get<uint8_t>(bytes, kFixed) != 0;
  for (size_t i = 0; i < 3; ++i) message.vector[i] = Get<double>(bytes, kVector + 8 * i);
  for (size_t i = 0; i < 6; ++i) message.covariance[i] = Get<double>(bytes, kCovariance + 8 * i);
  for (size_t i = 0; i < 3; ++i) message.base_antenna[i] = Get<double>(bytes, kBaseAntenna + 8 * i);
  return message;
}

}  // namespace kv::rtkeng
