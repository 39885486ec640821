// Writes a result file the way readers may rely on: under a temporary name
// beside the target, renamed over it only when complete, so a reader never
// meets half a file and a failed run leaves nothing (the suite's one way of
// replacing a file, platform/xml/file_replace.h).
#pragma once

#include <string>

#include "platform/rxd/rxd_encoding.h"
#include "platform/xml/file_replace.h"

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

  // Writes out what is held and renames the file to the target.
  bool Commit();
  // Removes the temporary file; nothing is published.
  void Abandon();

  const std::string& error() const { return error_; }

 private:
  bool Fail(const std::string& what);
  bool NotWriting();
  bool Put(const rxd::Bytes& bytes);
  bool WriteHeld();

  kv::xml::TFileReplacement file_;
  bool writing_ = false;
  rxd::Bytes held_;  // records not yet written, a few at a time
  std::string target_, error_;
};
