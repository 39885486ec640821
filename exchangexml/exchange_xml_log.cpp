#include "exchangexml/exchange_xml_log.h"

namespace {
thread_local const ExchangeXMLLogSink* t_sink = nullptr;
}  // namespace

ScopedExchangeXMLLog::ScopedExchangeXMLLog(ExchangeXMLLogSink sink) : sink_(std::move(sink)), previous_(t_sink) {
  t_sink = &sink_;
}

ScopedExchangeXMLLog::~ScopedExchangeXMLLog() { t_sink = previous_; }

void LogExchangeXML(std::string_view line) {
  if (t_sink != nullptr && *t_sink) (*t_sink)(line);
}
