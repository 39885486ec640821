// Writes a result file the way readers may rely on: under a temporary name
// beside the target, renamed over it only when complete, so a reader never
// meets half a file and a failed run leaves nothing.
#pragma once

#include <cstdio>
#include <string>

#include "platform/rxd/rxd_encoding.h"

class CRXDWriter {
 public:
  CRXDWriter() = default;
  CRXDWriter(const CRXDWriter&) = delete;
  CRXDWriter& operator=(const CRXDWriter&) = delete;
  // A writer not committed removes its temporary file.
  ~CRXDWriter();

  // Starts the file that Commit will publish as `target`, with its header.
  bool Create(const std::string& target);

  // Each answers false once anything failed (error() says what). The
  // writer keeps records in the order they are given.
  bool WriteMessage(uint32_t level, const std::string& text);
  bool WriteVector(const TRXDVector& vector);
  bool WriteFan(const TRXDFan& fan);
  bool WriteRay(const TRXDRay& ray);
  bool WriteResidual(const TRXDResidual& residual);
  bool WriteOccupation(const TRXDOccupation& occupation);
  // Any record, as it stands (for files with kinds of later versions).
  bool WriteRecord(uint16_t kind, const rxd::Bytes& payload);

  // Flushes the file to disk and renames it to the target.
  bool Commit();
  // Removes the temporary file; nothing is published.
  void Abandon();

  const std::string& error() const { return error_; }

 private:
  bool Fail(const std::string& what);

  FILE* file_ = nullptr;
  std::string target_, temp_, error_;
};
