#include "platform/rxd/rxd_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/rxd/rxd_encoding.h"

namespace {

const char* KindName(uint16_t kind) {
  switch (kind) {
    case rxd::kMessage: return "message";
    case rxd::kVector: return "vector";
    case rxd::kFan: return "fan";
    case rxd::kRay: return "ray";
    case rxd::kResidual: return "residual";
    case rxd::kOccupation: return "occupation";
    default: return nullptr;
  }
}

// The payload length a fixed-size kind must have; 0 for the others.
uint32_t FixedLength(uint16_t kind) {
  switch (kind) {
    case rxd::kVector: return rxd::kVectorLength;
    case rxd::kFan: return rxd::kFanLength;
    case rxd::kRay: return rxd::kRayLength;
    case rxd::kOccupation: return rxd::kOccupationLength;
    default: return 0;
  }
}

template <typename T>
T ReadLE(const uint8_t* bytes) {
  T value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

}  // namespace

CRXDFile::~CRXDFile() { Close(); }

bool CRXDFile::MakeVector(const TRXDVector&) { return true; }
bool CRXDFile::MakeFan(const TRXDFan&) { return true; }
bool CRXDFile::MakeRay(const TRXDRay&) { return true; }
bool CRXDFile::MakeResidual(const TRXDResidual&) { return true; }
bool CRXDFile::MakeOccupation(const TRXDOccupation&) { return true; }

void CRXDFile::Report(uint32_t level, const std::string& text) {
  if (callback_ != nullptr) callback_->AddMessageLog(level, text);
}

bool CRXDFile::Fail(const std::string& why) {
  Report(kProblemLevel, why);
  if (callback_ != nullptr) callback_->set_status(TParserCallBack::kStatusFailed);
  Close();
  return false;
}

void CRXDFile::Close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

bool CRXDFile::Open(TParserCallBack* callback, const char* file) {
  Close();
  callback_ = callback;
  name_ = file != nullptr ? file : "";
  size_ = offset_ = 0;
  if (name_.empty()) return Fail("No result file was named");
  file_ = std::fopen(name_.c_str(), "rb");
  if (file_ == nullptr) return Fail("Cannot open the result file " + name_ + ": " + std::strerror(errno));
  struct stat info {};
  if (::fstat(::fileno(file_), &info) != 0 || !S_ISREG(info.st_mode))
    return Fail("Cannot read the result file " + name_ + ": not a file");
  size_ = static_cast<uint64_t>(info.st_size);

  uint8_t header[rxd::kHeaderSize];
  if (std::fread(header, 1, sizeof header, file_) != sizeof header)
    return Fail(name_ + " is not a result file: it is too short for its header");
  if (std::memcmp(header, rxd::kMagic, sizeof rxd::kMagic) != 0)
    return Fail(name_ + " is not a result file: it does not start with KRXD");
  const uint16_t version = ReadLE<uint16_t>(header + 4);
  const uint16_t header_size = ReadLE<uint16_t>(header + 6);
  if (version != rxd::kVersion || header_size != rxd::kHeaderSize)
    return Fail(name_ + " has result format version " + std::to_string(version) + " with a header of " +
                std::to_string(header_size) + " bytes; this reader knows version 1 with 16");
  offset_ = rxd::kHeaderSize;
  return true;
}

bool CRXDFile::Parse() {
  if (file_ == nullptr) {
    if (callback_ != nullptr) callback_->set_status(TParserCallBack::kStatusFailed);
    return false;
  }
  for (;;) {
    if (callback_ != nullptr) {
      // The callback counts in 32 bits; a larger file is reported in
      // coarser steps.
      uint64_t total = size_, done = offset_;
      while (total > UINT32_MAX) total >>= 1, done >>= 1;
      callback_->SetProgress(static_cast<uint32_t>(total), static_cast<uint32_t>(done));
      if (callback_->ShouldTerminated()) {
        Report(1, "Reading of " + name_ + " was stopped");
        Close();
        return false;
      }
    }
    switch (ReadRecord()) {
      case Step::kRecord: break;
      case Step::kEnd: Close(); return true;
      case Step::kFailed: return false;
    }
  }
}

CRXDFile::Step CRXDFile::ReadRecord() {
  const std::string at = " at byte " + std::to_string(offset_) + " of " + name_;
  uint8_t head[rxd::kRecordHeaderSize];
  const size_t got = std::fread(head, 1, sizeof head, file_);
  if (got == 0 && std::feof(file_)) return Step::kEnd;
  if (got != sizeof head) {
    Fail(std::ferror(file_) ? "Cannot read the record" + at : "The record" + at + " is cut off");
    return Step::kFailed;
  }
  const uint16_t kind = ReadLE<uint16_t>(head);
  const uint32_t length = ReadLE<uint32_t>(head + 4);
  const char* name = KindName(kind);
  const std::string what = (name != nullptr ? std::string(name) : "kind " + std::to_string(kind)) + " record" + at;

  const uint32_t fixed = FixedLength(kind);
  if (fixed != 0 && length != fixed) {
    Fail("The " + what + " is " + std::to_string(length) + " bytes long, not " + std::to_string(fixed));
    return Step::kFailed;
  }
  if (kind == rxd::kMessage && (length < 4 || length - 4 > rxd::kMaxMessageText)) {
    Fail("The " + what + " has " + std::to_string(length) + " bytes; a message has 4 to " +
         std::to_string(4 + rxd::kMaxMessageText));
    return Step::kFailed;
  }
  if (kind == rxd::kResidual && length < rxd::kResidualHeadLength) {
    Fail("The " + what + " is " + std::to_string(length) + " bytes long, shorter than its count");
    return Step::kFailed;
  }
  if (name == nullptr && length > rxd::kMaxUnknownPayload) {
    Fail("The " + what + " is " + std::to_string(length) + " bytes long, more than a record may be");
    return Step::kFailed;
  }
  const uint64_t end = offset_ + rxd::kRecordHeaderSize + length;
  if (end > size_) {
    Fail("The " + what + " runs past the end of the file");
    return Step::kFailed;
  }

  if (name == nullptr) {
    // A kind of a later version: skipped by its length.
    if (std::fseek(file_, static_cast<long>(length), SEEK_CUR) != 0) {
      Fail("Cannot read the " + what);
      return Step::kFailed;
    }
    Report(kChatterLevel, "Skipped the " + what + " (" + std::to_string(length) + " bytes)");
    offset_ = end;
    return Step::kRecord;
  }
  payload_.resize(length);
  if (length > 0 && std::fread(payload_.data(), 1, length, file_) != length) {
    Fail(std::ferror(file_) ? "Cannot read the " + what : "The " + what + " is cut off");
    return Step::kFailed;
  }
  offset_ = end;
  if (!Dispatch(kind, length)) {
    Fail("The " + what + " holds " + std::to_string(ReadLE<uint16_t>(payload_.data() + 10)) +
         " residuals in " + std::to_string(length) + " bytes");
    return Step::kFailed;
  }
  return Step::kRecord;
}

// False only for a residual record whose count does not fit its length.
bool CRXDFile::Dispatch(uint16_t kind, uint32_t length) {
  const uint8_t* payload = payload_.data();
  std::string refused;
  switch (kind) {
    case rxd::kMessage: {
      TRXDMessage message = *rxd::DecodeMessage(payload, length);
      if (callback_ != nullptr) callback_->AddMessageLog(message.level, std::move(message.text));
      return true;
    }
    case rxd::kVector: {
      const TRXDVector vector = rxd::DecodeVector(payload);
      if (!MakeVector(vector)) refused = "vector " + std::to_string(vector.number);
      break;
    }
    case rxd::kFan: {
      const TRXDFan fan = rxd::DecodeFan(payload);
      if (!MakeFan(fan)) refused = "fan " + std::to_string(fan.number);
      break;
    }
    case rxd::kRay: {
      const TRXDRay ray = rxd::DecodeRay(payload);
      if (!MakeRay(ray))
        refused = "ray of fan " + std::to_string(ray.fan) + " at " + std::to_string(ray.days) + ":" +
                  std::to_string(ray.milliseconds_of_day);
      break;
    }
    case rxd::kResidual: {
      const std::optional<TRXDResidual> residual = rxd::DecodeResidual(payload, length);
      if (!residual) return false;
      if (!MakeResidual(*residual))
        refused = "residuals of vector " + std::to_string(residual->vector) + " at " +
                  std::to_string(residual->days) + ":" + std::to_string(residual->milliseconds_of_day);
      break;
    }
    case rxd::kOccupation: {
      const TRXDOccupation occupation = rxd::DecodeOccupation(payload);
      if (!MakeOccupation(occupation)) refused = "occupation " + std::to_string(occupation.number);
      break;
    }
  }
  if (!refused.empty()) Report(kProblemLevel, "The result of " + refused + " in " + name_ + " was not used");
  return true;
}
