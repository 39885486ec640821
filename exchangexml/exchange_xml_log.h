// Where the exchange-XML code reports values it could not take: the import
// session installs its log for the thread that reads the elements.
#pragma once

#include <functional>
#include <string_view>

using ExchangeXMLLogSink = std::function<void(std::string_view line)>;

// Sends this thread's exchange-XML log lines to `sink` while it lives, then
// gives the previous sink back. Without one, lines are dropped.
class ScopedExchangeXMLLog {
 public:
  explicit ScopedExchangeXMLLog(ExchangeXMLLogSink sink);
  ~ScopedExchangeXMLLog();
  ScopedExchangeXMLLog(const ScopedExchangeXMLLog&) = delete;
  ScopedExchangeXMLLog& operator=(const ScopedExchangeXMLLog&) = delete;

 private:
  ExchangeXMLLogSink sink_;
  const ExchangeXMLLogSink* previous_;
};

void LogExchangeXML(std::string_view line);
