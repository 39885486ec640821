// `TParserLog`: the reader callback that writes a reader's messages into a
// section of the host's log. Messages of level 100 and above are the
// reader's own chatter and stay out of the log.
#pragma once

#include "platform/framework/log_stream.h"
#include "platform/framework/parser_callback.h"

class TParserLog : public TParserCallBack {
 public:
  static constexpr uint32_t kFirstUnloggedLevel = 100;

  TParserLog() = default;
  // The log then refers to the same section as `stream`.
  TParserLog& operator=(const TComLogStream& stream) {
    stream_ = stream;
    return *this;
  }

  void AddMessageLog(uint32_t level, YString text) override;

  const TComLogStream& stream() const { return stream_; }

 private:
  TComLogStream stream_;
};
