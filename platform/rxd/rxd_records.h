// The result file of the processing core: a 16-byte header ("KRXD",
// version 1) and records of a 16-bit kind, 16 reserved bits and a 32-bit
// payload length, all little-endian and packed. These are the records as
// the reader hands them to its handlers and the writer takes them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rxd {

constexpr char kMagic[4] = {'K', 'R', 'X', 'D'};
constexpr uint16_t kVersion = 1;
constexpr uint32_t kHeaderSize = 16;
constexpr uint32_t kRecordHeaderSize = 8;

enum RecordKind : uint16_t {
  kMessage = 1,
  kVector = 2,
  kFan = 3,
  kRay = 4,
  kResidual = 5,
  kOccupation = 6,
};

// Payload lengths of the fixed-size kinds, and the bounds of the others.
constexpr uint32_t kVectorLength = 84;
constexpr uint32_t kFanLength = 32;
constexpr uint32_t kRayLength = 52;
constexpr uint32_t kOccupationLength = 104;
constexpr uint32_t kResidualHeadLength = 12;
constexpr uint32_t kResidualEntryLength = 8;
constexpr uint32_t kMaxMessageText = 4096;
// Records of kinds this reader does not know are skipped by their length;
// a longer one is taken for a broken file.
constexpr uint32_t kMaxUnknownPayload = 1u << 20;

// Status words of vectors and rays: the sign bit says solved.
constexpr uint32_t kSolved = 0x80000000u;
// Vector solution types (low byte).
constexpr uint32_t kVectorFixed = 0x08;
constexpr uint32_t kVectorFloat = 0x04;
constexpr uint32_t kVectorCode = 0x60;
constexpr uint32_t kVectorInverted = 0x800;
// Ray solution types: neither bit is a fixed solution.
constexpr uint32_t kRayFloat = 0x2;
constexpr uint32_t kRayCode = 0x1 | 0x2;
// Why a vector or ray was not solved.
constexpr uint32_t kNoRelativeSolution = 0x4000000u;
constexpr uint32_t kNoEphemeris = 0x8000000u;
constexpr uint32_t kToolFailed = 0x20000000u;
// Residual entry flag of the second kind (L2).
constexpr uint16_t kSecondKind = 0x10;

}  // namespace rxd

// A message for the log: level and UTF-8 text.
struct TRXDMessage {
  uint32_t level = 0;
  std::string text;
};

struct TRXDVector {
  int32_t number = 0;  // 1-based position in the task's vector list
  uint32_t status = 0;
  double base[3] = {};   // base position, WGS84 Cartesian X, Y, Z (m)
  float quality = 0;     // per cent of solved epochs with fixed ambiguities
  double delta[3] = {};  // dX, dY, dZ (m)
  float sigma[3] = {};   // σX, σY, σZ (m)
  float rho[3] = {};     // ρXY, ρXZ, ρYZ
};

struct TRXDFan {
  int32_t number = 0;  // 1-based position in the task's fan list
  uint32_t status = 0;
  double base[3] = {};
};

struct TRXDRay {
  int32_t fan = 0;
  uint32_t status = 0;
  int32_t milliseconds_of_day = 0;  // of the GPS time
  int32_t days = 0;                 // since the GPS epoch
  double delta[3] = {};
  float sigma[3] = {};
};

// One residual as the file and an observation's residual store keep it:
// eight bytes, unchanged.
struct TRXDResidualEntry {
  uint16_t flags = 0;  // rxd::kSecondKind for L2
  uint8_t satellite = 0;
  uint8_t reserved = 0;
  float residual = 0;  // carrier residual (m)
};
static_assert(sizeof(TRXDResidualEntry) == rxd::kResidualEntryLength);

// The residuals of one vector at one epoch.
struct TRXDResidual {
  int32_t milliseconds_of_day = 0;
  int32_t days = 0;
  uint16_t vector = 0;
  std::vector<TRXDResidualEntry> entries;  // at most 65535
};

struct TRXDOccupation {
  int32_t number = 0;  // as the task's [OCCUP:n]
  uint32_t solved_epochs = 0;
  double position[3] = {};  // all zero: none
  float sigma[3] = {};
  float rho[3] = {};  // ρXY, ρXZ, ρYZ
};
