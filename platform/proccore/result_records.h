// The records the core writes into its result file, as values. The file
// format itself (header, framing, byte layout) belongs to the result-file
// writer; the core hands it these records through IResultWriter in the
// order the reader expects.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace kvproccore {

// Status words of vectors, rays and fans.
constexpr uint32_t kSolved = 0x80000000u;
constexpr uint32_t kVectorFixed = 0x08;
constexpr uint32_t kVectorFloat = 0x04;
constexpr uint32_t kVectorCodeDifferential = 0x60;
constexpr uint32_t kRayFloat = 0x2;
constexpr uint32_t kRayCodeDifferential = 0x3;
// Residual entries of the second kind (L2).
constexpr uint16_t kSecondKindResidual = 0x10;

// Message levels, as the log kinds of the session read them.
constexpr uint32_t kMessageInformation = 1;
constexpr uint32_t kMessageFailure = 4;

struct MessageRecord {
  uint32_t level = kMessageInformation;
  std::string text;  // UTF-8, at most 4096 bytes
};

struct VectorRecord {
  int32_t number = 0;
  uint32_t status = 0;
  std::array<double, 3> base{};
  float quality = 0;  // per cent of the solutions with fixed ambiguities
  std::array<double, 3> delta{};
  std::array<float, 3> sigma{};
  float rho_xy = 0, rho_xz = 0, rho_yz = 0;
};

struct FanRecord {
  int32_t number = 0;
  uint32_t status = 0;
  std::array<double, 3> base{};
};

struct RayRecord {
  int32_t fan = 0;
  uint32_t status = 0;
  int32_t ms_of_day = 0;  // of the rover's own epoch, GPS time
  int32_t days = 0;       // since 1980-01-06
  std::array<double, 3> delta{};
  std::array<float, 3> sigma{};
};

struct ResidualEntry {
  uint16_t flags = 0;  // kSecondKindResidual for L2
  uint8_t satellite = 0;
  float carrier_residual = 0;
};

struct ResidualRecord {
  int32_t ms_of_day = 0;
  int32_t days = 0;
  uint16_t vector = 0;
  std::vector<ResidualEntry> entries;  // first kind, then second kind
};

struct OccupationRecord {
  int32_t number = 0;
  uint32_t solved_epochs = 0;
  std::array<double, 3> position{};  // all zero: none
  std::array<float, 3> sigma{};
  float rho_xy = 0, rho_xz = 0, rho_yz = 0;
};

using ResultRecord =
    std::variant<MessageRecord, VectorRecord, FanRecord, RayRecord, ResidualRecord, OccupationRecord>;

// The result file being written, at a temporary name the core chooses: the
// core writes every record in file order, closes it, and renames it into
// place; on a stop or a failure it deletes it instead.
class IResultWriter {
 public:
  virtual ~IResultWriter() = default;
  virtual bool Write(const ResultRecord& record) = 0;
  // Flushes and closes the file; false with the reason when it is not whole.
  virtual bool Close(std::string* error) = 0;
};

// Makes the writer of a new result file at `path`; null with the reason
// when the file cannot be created.
using ResultWriterFactory =
    std::function<std::unique_ptr<IResultWriter>(const std::string& path, std::string* error)>;

}  // namespace kvproccore
