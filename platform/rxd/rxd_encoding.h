// Records to payload bytes and back, shared by the writer and the reader
// (and by tests that build broken files on purpose).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/rxd/rxd_records.h"

namespace rxd {

using Bytes = std::vector<uint8_t>;

void AppendHeader(Bytes* out);
// One record of any kind with the given payload.
void AppendRecord(Bytes* out, uint16_t kind, const Bytes& payload);

// A text over kMaxMessageText bytes is cut at a character boundary.
Bytes EncodeMessage(const TRXDMessage& message);
Bytes EncodeVector(const TRXDVector& vector);
Bytes EncodeFan(const TRXDFan& fan);
Bytes EncodeRay(const TRXDRay& ray);
// Nothing (no value) for more than 65535 entries: the count has 16 bits.
std::optional<Bytes> EncodeResidual(const TRXDResidual& residual);
Bytes EncodeOccupation(const TRXDOccupation& occupation);

// Payloads of the length their kind needs (the caller checks it first).
TRXDVector DecodeVector(const uint8_t* payload);
TRXDFan DecodeFan(const uint8_t* payload);
TRXDRay DecodeRay(const uint8_t* payload);
TRXDOccupation DecodeOccupation(const uint8_t* payload);
// These check the length themselves: nothing when it does not fit.
std::optional<TRXDMessage> DecodeMessage(const uint8_t* payload, uint32_t length);
std::optional<TRXDResidual> DecodeResidual(const uint8_t* payload, uint32_t length);

}  // namespace rxd
