#include "platform/rxd/rxd_writer.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

CRXDWriter::~CRXDWriter() { Abandon(); }

bool CRXDWriter::Fail(const std::string& what) {
  if (error_.empty()) error_ = what + (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string());
  return false;
}

bool CRXDWriter::NotWriting() {
  errno = 0;
  return Fail("no result file is being written");
}

bool CRXDWriter::Create(const std::string& target) {
  Abandon();
  error_.clear();
  target_ = target;
  std::string pattern = target + ".XXXXXX";
  errno = 0;
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) return Fail("cannot create a temporary file beside " + target);
  temp_ = pattern;
  file_ = ::fdopen(fd, "wb");
  if (file_ == nullptr) {
    ::close(fd);
    return Fail("cannot write " + temp_);
  }
  rxd::Bytes header;
  rxd::AppendHeader(&header);
  if (std::fwrite(header.data(), 1, header.size(), file_) != header.size()) return Fail("cannot write " + temp_);
  return true;
}

bool CRXDWriter::WriteRecord(uint16_t kind, const rxd::Bytes& payload) {
  if (file_ == nullptr) return NotWriting();
  if (!error_.empty()) return false;
  rxd::Bytes record;
  record.reserve(rxd::kRecordHeaderSize + payload.size());
  rxd::AppendRecord(&record, kind, payload);
  errno = 0;
  if (std::fwrite(record.data(), 1, record.size(), file_) != record.size()) return Fail("cannot write " + temp_);
  return true;
}

bool CRXDWriter::WriteMessage(uint32_t level, const std::string& text) {
  return WriteRecord(rxd::kMessage, rxd::EncodeMessage({level, text}));
}
bool CRXDWriter::WriteVector(const TRXDVector& vector) { return WriteRecord(rxd::kVector, rxd::EncodeVector(vector)); }
bool CRXDWriter::WriteFan(const TRXDFan& fan) { return WriteRecord(rxd::kFan, rxd::EncodeFan(fan)); }
bool CRXDWriter::WriteRay(const TRXDRay& ray) { return WriteRecord(rxd::kRay, rxd::EncodeRay(ray)); }
bool CRXDWriter::WriteOccupation(const TRXDOccupation& occupation) {
  return WriteRecord(rxd::kOccupation, rxd::EncodeOccupation(occupation));
}

bool CRXDWriter::WriteResidual(const TRXDResidual& residual) {
  const std::optional<rxd::Bytes> payload = rxd::EncodeResidual(residual);
  if (!payload) {
    errno = 0;
    return Fail("a residual record holds at most 65535 entries, not " + std::to_string(residual.entries.size()));
  }
  return WriteRecord(rxd::kResidual, *payload);
}

bool CRXDWriter::Commit() {
  if (file_ == nullptr) return NotWriting();
  if (!error_.empty()) {
    Abandon();
    return false;
  }
  errno = 0;
  // No fsync: a result file lives in its run's folder only as long as the
  // run; the rename keeps the reader from a half file.
  const bool flushed = std::fflush(file_) == 0;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!flushed || !closed) {
    Fail("cannot write " + temp_);
    Abandon();
    return false;
  }
  if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
    Fail("cannot rename " + temp_ + " to " + target_);
    Abandon();
    return false;
  }
  temp_.clear();
  return true;
}

void CRXDWriter::Abandon() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}
