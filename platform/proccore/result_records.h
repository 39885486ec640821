// The records the core writes into its result file, in the result-file
// library's own types, and the seam through which it writes them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "platform/rxd/rxd_records.h"

namespace kvproccore {

// Status and failure bits, as the format names them.
using rxd::kNoEphemeris;
using rxd::kNoRelativeSolution;
using rxd::kRayCode;
using rxd::kRayFloat;
using rxd::kSecondKind;
using rxd::kSolved;
using rxd::kToolFailed;
using rxd::kVectorCode;
using rxd::kVectorFixed;
using rxd::kVectorFloat;

using ResultRecord = std::variant<TRXDMessage, TRXDVector, TRXDFan, TRXDRay, TRXDResidual, TRXDOccupation>;

// Message levels, as the session's log kinds read them.
constexpr uint32_t kMessageInformation = 1;
constexpr uint32_t kMessageFailure = 4;

// The result file being written. The core writes every record in file order
// and then commits it, which puts the whole file in place under its name
// (written under a temporary name and renamed); on a stop or a failure it
// abandons it, which leaves no file.
class IResultWriter {
 public:
  virtual ~IResultWriter() = default;
  virtual bool Write(const ResultRecord& record) = 0;
  // False with the reason when the file could not be put in place.
  virtual bool Commit(std::string* error) = 0;
  virtual void Abandon() = 0;
};

// Makes the writer of the result file `path`; null with the reason when it
// cannot be created.
using ResultWriterFactory =
    std::function<std::unique_ptr<IResultWriter>(const std::string& path, std::string* error)>;

// The result-file library's writer.
ResultWriterFactory RxdResultWriterFactory();

}  // namespace kvproccore
