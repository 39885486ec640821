/*
 * Holds two sink pointers per thread; each scope object owns a sink, points the thread at it and
 * later restores the pointer it found. Scopes must therefore end in reverse order, on the thread
 * that made them.
 */
#include "exchangexml/exchange_xml_log.h"

namespace {
thread_local const ExchangeXMLLogSink* t_sink = nullptr;
thread_local const UnwritableTextSink* t_unwritable = nullptr;
}  // namespace

ScopedExchangeXMLLog::ScopedExchangeXMLLog(ExchangeXMLLogSink sink) : sink_(std::move(sink)), previous_(t_sink) {
  t_sink = &sink_;
}

ScopedExchangeXMLLog::~ScopedExchangeXMLLog() { t_sink = previous_; }

void LogExchangeXML(std::string_view line) {
  // An installed sink may be an empty std::function, and calling that would throw.
  if (t_sink != nullptr && *t_sink) (*t_sink)(line);
}

ScopedUnwritableTexts::ScopedUnwritableTexts(UnwritableTextSink sink)
    : sink_(std::move(sink)), previous_(t_unwritable) {
  t_unwritable = &sink_;
}

ScopedUnwritableTexts::~ScopedUnwritableTexts() { t_unwritable = previous_; }

bool UnwritableTextsWatched() { return t_unwritable != nullptr && *t_unwritable; }

void ReportUnwritableText(const UnwritableText& text) {
  if (UnwritableTextsWatched()) (*t_unwritable)(text);
}
