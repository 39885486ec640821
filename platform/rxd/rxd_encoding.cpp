#include "platform/rxd/rxd_encoding.h"

#include <bit>
#include <cstring>

#include "platform/text/utf8_letters.h"

namespace rxd {
namespace {

static_assert(std::endian::native == std::endian::little, "the file is little-endian; so is every target of this build");

// Fields go to fixed offsets of a zeroed payload, so gaps stay zero.
class PayloadWriter {
 public:
  explicit PayloadWriter(uint32_t length) : bytes_(length, 0) {}
  template <typename T>
  void Put(uint32_t offset, T value) {
    std::memcpy(bytes_.data() + offset, &value, sizeof value);
  }
  template <typename T, size_t N>
  void PutArray(uint32_t offset, const T (&values)[N]) {
    for (size_t i = 0; i < N; ++i) Put(offset + static_cast<uint32_t>(i * sizeof(T)), values[i]);
  }
  Bytes Take() { return std::move(bytes_); }

 private:
  Bytes bytes_;
};

template <typename T>
T Get(const uint8_t* payload, uint32_t offset) {
  T value;
  std::memcpy(&value, payload + offset, sizeof value);
  return value;
}

template <typename T, size_t N>
void GetArray(const uint8_t* payload, uint32_t offset, T (&values)[N]) {
  for (size_t i = 0; i < N; ++i) values[i] = Get<T>(payload, offset + static_cast<uint32_t>(i * sizeof(T)));
}

}  // namespace

void AppendHeader(Bytes* out) {
  PayloadWriter header(kHeaderSize);
  for (uint32_t i = 0; i < 4; ++i) header.Put<char>(i, kMagic[i]);
  header.Put<uint16_t>(4, kVersion);
  header.Put<uint16_t>(6, static_cast<uint16_t>(kHeaderSize));
  const Bytes bytes = header.Take();
  out->insert(out->end(), bytes.begin(), bytes.end());
}

void AppendRecord(Bytes* out, uint16_t kind, const Bytes& payload) {
  PayloadWriter head(kRecordHeaderSize);
  head.Put<uint16_t>(0, kind);
  head.Put<uint32_t>(4, static_cast<uint32_t>(payload.size()));
  const Bytes bytes = head.Take();
  out->insert(out->end(), bytes.begin(), bytes.end());
  out->insert(out->end(), payload.begin(), payload.end());
}

Bytes EncodeMessage(const TRXDMessage& message) {
  // Cut between two letters, never inside one.
  const size_t length = kv::text::CutToBytes(message.text, kMaxMessageText).size();
  PayloadWriter writer(static_cast<uint32_t>(4 + length));
  writer.Put<uint32_t>(0, message.level);
  Bytes bytes = writer.Take();
  std::memcpy(bytes.data() + 4, message.text.data(), length);
  return bytes;
}

Bytes EncodeVector(const TRXDVector& vector) {
  PayloadWriter writer(kVectorLength);
  writer.Put<int32_t>(0, vector.number);
  writer.Put<uint32_t>(4, vector.status);
  writer.PutArray(8, vector.base);
  writer.Put<float>(32, vector.quality);
  writer.PutArray(36, vector.delta);
  writer.PutArray(60, vector.sigma);
  writer.PutArray(72, vector.rho);
  return writer.Take();
}

Bytes EncodeFan(const TRXDFan& fan) {
  PayloadWriter writer(kFanLength);
  writer.Put<int32_t>(0, fan.number);
  writer.Put<uint32_t>(4, fan.status);
  writer.PutArray(8, fan.base);
  return writer.Take();
}

Bytes EncodeRay(const TRXDRay& ray) {
  PayloadWriter writer(kRayLength);
  writer.Put<int32_t>(0, ray.fan);
  writer.Put<uint32_t>(4, ray.status);
  writer.Put<int32_t>(8, ray.milliseconds_of_day);
  writer.Put<int32_t>(12, ray.days);
  writer.PutArray(16, ray.delta);
  writer.PutArray(40, ray.sigma);
  return writer.Take();
}

std::optional<Bytes> EncodeResidual(const TRXDResidual& residual) {
  if (residual.entries.size() > UINT16_MAX) return std::nullopt;
  const auto count = static_cast<uint32_t>(residual.entries.size());
  PayloadWriter writer(kResidualHeadLength + kResidualEntryLength * count);
  writer.Put<int32_t>(0, residual.milliseconds_of_day);
  writer.Put<int32_t>(4, residual.days);
  writer.Put<uint16_t>(8, residual.vector);
  writer.Put<uint16_t>(10, static_cast<uint16_t>(count));
  for (uint32_t i = 0; i < count; ++i) {
    const TRXDResidualEntry& entry = residual.entries[i];
    const uint32_t at = kResidualHeadLength + kResidualEntryLength * i;
    writer.Put<uint16_t>(at, entry.flags);
    writer.Put<uint8_t>(at + 2, entry.satellite);
    writer.Put<float>(at + 4, entry.residual);
  }
  return writer.Take();
}

Bytes EncodeOccupation(const TRXDOccupation& occupation) {
  PayloadWriter writer(kOccupationLength);
  writer.Put<int32_t>(0, occupation.number);
  writer.Put<uint32_t>(4, occupation.solved_epochs);
  writer.PutArray(56, occupation.position);
  writer.PutArray(80, occupation.sigma);
  writer.PutArray(92, occupation.rho);
  return writer.Take();
}

TRXDVector DecodeVector(const uint8_t* payload) {
  TRXDVector vector;
  vector.number = Get<int32_t>(payload, 0);
  vector.status = Get<uint32_t>(payload, 4);
  GetArray(payload, 8, vector.base);
  vector.quality = Get<float>(payload, 32);
  GetArray(payload, 36, vector.delta);
  GetArray(payload, 60, vector.sigma);
  GetArray(payload, 72, vector.rho);
  return vector;
}

TRXDFan DecodeFan(const uint8_t* payload) {
  TRXDFan fan;
  fan.number = Get<int32_t>(payload, 0);
  fan.status = Get<uint32_t>(payload, 4);
  GetArray(payload, 8, fan.base);
  return fan;
}

TRXDRay DecodeRay(const uint8_t* payload) {
  TRXDRay ray;
  ray.fan = Get<int32_t>(payload, 0);
  ray.status = Get<uint32_t>(payload, 4);
  ray.milliseconds_of_day = Get<int32_t>(payload, 8);
  ray.days = Get<int32_t>(payload, 12);
  GetArray(payload, 16, ray.delta);
  GetArray(payload, 40, ray.sigma);
  return ray;
}

TRXDOccupation DecodeOccupation(const uint8_t* payload) {
  TRXDOccupation occupation;
  occupation.number = Get<int32_t>(payload, 0);
  occupation.solved_epochs = Get<uint32_t>(payload, 4);
  GetArray(payload, 56, occupation.position);
  GetArray(payload, 80, occupation.sigma);
  GetArray(payload, 92, occupation.rho);
  return occupation;
}

std::optional<TRXDMessage> DecodeMessage(const uint8_t* payload, uint32_t length) {
  if (length < 4 || length - 4 > kMaxMessageText) return std::nullopt;
  TRXDMessage message;
  message.level = Get<uint32_t>(payload, 0);
  message.text.assign(reinterpret_cast<const char*>(payload) + 4, length - 4);
  return message;
}

std::optional<TRXDResidual> DecodeResidual(const uint8_t* payload, uint32_t length) {
  if (length < kResidualHeadLength) return std::nullopt;
  const uint16_t count = Get<uint16_t>(payload, 10);
  if (length != kResidualHeadLength + kResidualEntryLength * uint32_t{count}) return std::nullopt;
  TRXDResidual residual;
  residual.milliseconds_of_day = Get<int32_t>(payload, 0);
  residual.days = Get<int32_t>(payload, 4);
  residual.vector = Get<uint16_t>(payload, 8);
  residual.entries.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t at = kResidualHeadLength + kResidualEntryLength * i;
    TRXDResidualEntry& entry = residual.entries[i];
    entry.flags = Get<uint16_t>(payload, at);
    entry.satellite = Get<uint8_t>(payload, at + 2);
    entry.reserved = Get<uint8_t>(payload, at + 3);
    entry.residual = Get<float>(payload, at + 4);
  }
  return residual;
}

}  // namespace rxd
