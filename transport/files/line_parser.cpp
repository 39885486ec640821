/*
 * Splits a byte stream into lines of a command word and arguments, one line per successful Parse.
 * The state lives in the members, so a line may arrive over several calls. After a line, Clear
 * must run before the next Parse: the mode and the argument list stay as the line left them.
 */
#include "transport/files/line_parser.h"

namespace TSIP {

void TSIPLineParser::Clear() {
  mode_ = kCommandWord;
  count_ = 0;
  length_ = 0;
  command_.clear();
  arguments_.clear();
}

TSIPLineParser::Result TSIPLineParser::Parse(const char* data, size_t length, size_t* consumed) {
  size_t i = 0;
  Result result = kIncomplete;
  while (i < length) {
    // Checked before each byte, so word_ is never written past its end. The 128th character fills
    // it and the next pass stops, even ahead of an LF; 127 characters still leave room to read on.
    if (count_ >= kWordCapacity || length_ >= kLineCapacity) break;
    const char c = data[i++];
    ++length_;
    if (c == ' ' || c == '\t') {
      if (mode_ == kQuoted) {
        word_[count_++] = c;
        continue;
      }
      if (mode_ == kCommandWord) {
        command_ = Word();
        mode_ = kArguments;
      } else if (count_ > 0) {
        arguments_.push_back(Word());
      }
      count_ = 0;
    } else if (c == '\n') {
      if (mode_ == kQuoted) {
        result = kUnparseable;
      } else {
        if (mode_ == kCommandWord)
          command_ = Word();
        else
          arguments_.push_back(Word());
        count_ = 0;
        length_ = 0;
        result = kLine;
      }
      break;
    } else if (c == '"') {
      if (mode_ == kArguments) {
        if (count_ > 0) {
          result = kUnparseable;
          break;
        }
        mode_ = kQuoted;
      } else if (mode_ == kQuoted) {
        arguments_.push_back(Word());
        count_ = 0;
        mode_ = kArguments;
      }
      // A quote in the command word is dropped.
    } else {
      word_[count_++] = c;
    }
  }
  if (consumed) *consumed = i;
  return result;
}

}  // namespace TSIP
