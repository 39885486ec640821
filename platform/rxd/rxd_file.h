// `CRXDFile`: the reader of result files. A session derives from it and
// overrides the handlers of the records it wants; `Parse` calls one handler
// per record in file order. The reader reports through the caller's
// `TParserCallBack`: the file's messages and its own (level 4 for what
// goes wrong, 100 and above for chatter a log leaves out), progress, and
// the question whether to stop.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/framework/parser_callback.h"
#include "platform/rxd/rxd_records.h"

class CRXDFile {
 public:
  static constexpr uint32_t kProblemLevel = 4;
  static constexpr uint32_t kChatterLevel = 100;

  CRXDFile() = default;
  CRXDFile(const CRXDFile&) = delete;
  CRXDFile& operator=(const CRXDFile&) = delete;
  virtual ~CRXDFile();

  // Opens `file` and checks its header. A missing or unreadable file or a
  // wrong header sets the callback's status to 4, logs why and answers
  // false; `Parse` then fails too. The callback may be null (nothing is
  // reported) and must outlive the parse.
  bool Open(TParserCallBack* callback, const char* file);
  // Reads the records to the end of the file and closes it. False when
  // the file is not open, a record is malformed (a known kind of the wrong
  // length, a message over 4096 bytes, an unknown kind over 1 MiB, a record
  // running past the end), reading fails or the callback asks to stop;
  // records before that point have been handed over. A handler's false
  // answer is logged and reading goes on.
  bool Parse();

  // The handlers. Each answers whether it could use the record; the
  // defaults take every record and do nothing with it.
  virtual bool MakeVector(const TRXDVector& vector);
  virtual bool MakeFan(const TRXDFan& fan);
  virtual bool MakeRay(const TRXDRay& ray);
  virtual bool MakeResidual(const TRXDResidual& residual);
  virtual bool MakeOccupation(const TRXDOccupation& occupation);

 private:
  enum class Step { kRecord, kEnd, kFailed };
  Step ReadRecord();
  bool Dispatch(uint16_t kind, uint32_t length);
  bool Fail(const std::string& why);
  void Report(uint32_t level, const std::string& text);
  void Close();

  TParserCallBack* callback_ = nullptr;
  FILE* file_ = nullptr;
  std::string name_;
  uint64_t size_ = 0;
  uint64_t offset_ = 0;
  std::vector<uint8_t> payload_;
};
