/*
 * Drops messages without a stream or at unlogged levels, forwards others.
 */
#include "framework/parser/parser_log.h"

void TParserLog::AddMessageLog(uint32_t level, YString text) {
  if (!stream_ || level >= kFirstUnloggedLevel) return;
  stream_.Message(text, static_cast<int32_t>(level), nullptr, nullptr, 0, nullptr);
}
