#include "platform/rxd/rxd_writer.h"

namespace {

// Records go out in pieces of about this size.
constexpr size_t kHeldBytes = size_t{64} << 10;

}  // namespace

CRXDWriter::~CRXDWriter() { Abandon(); }

bool CRXDWriter::Fail(const std::string& what) {
  if (error_.empty()) error_ = what;
  return false;
}

bool CRXDWriter::NotWriting() { return Fail("no result file is being written"); }

bool CRXDWriter::Put(const rxd::Bytes& bytes) {
  held_.insert(held_.end(), bytes.begin(), bytes.end());
  return held_.size() < kHeldBytes || WriteHeld();
}

bool CRXDWriter::WriteHeld() {
  const bool written = held_.empty() || file_.Write(reinterpret_cast<const char*>(held_.data()), held_.size());
  held_.clear();
  return written || Fail("cannot write " + target_ + ": " + file_.Reason());
}

bool CRXDWriter::Create(const std::string& target) {
  Abandon();
  error_.clear();
  target_ = target;
  // No flush to disk: a result file lives in its run's folder only as long
  // as the run; the rename keeps the reader from a half file.
  kv::xml::TReplaceOptions options;
  options.sync = false;
  if (FAILED(file_.Open(target, options)))
    return Fail("cannot create a temporary file beside " + target + ": " + file_.Reason());
  writing_ = true;
  rxd::Bytes header;
  rxd::AppendHeader(&header);
  return Put(header);
}

bool CRXDWriter::WriteRecord(uint16_t kind, const rxd::Bytes& payload) {
  if (!writing_) return NotWriting();
  if (!error_.empty()) return false;
  rxd::Bytes record;
  record.reserve(rxd::kRecordHeaderSize + payload.size());
  rxd::AppendRecord(&record, kind, payload);
  return Put(record);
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
  if (!payload) return Fail("a residual record holds at most 65535 entries, not " + std::to_string(residual.entries.size()));
  return WriteRecord(rxd::kResidual, *payload);
}

bool CRXDWriter::Commit() {
  if (!writing_) return NotWriting();
  if (error_.empty()) WriteHeld();
  if (!error_.empty()) {
    Abandon();
    return false;
  }
  writing_ = false;
  if (FAILED(file_.Commit())) return Fail("cannot write " + target_ + ": " + file_.Reason());
  return true;
}

void CRXDWriter::Abandon() {
  file_.Abandon();
  held_.clear();
  writing_ = false;
}
