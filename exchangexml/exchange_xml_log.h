// Where the exchange-XML code reports values it could not take: the import
// session installs its log for the thread that reads the elements.
#pragma once

#include <functional>
#include <string>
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

// A text an export could not write whole: characters an exchange file
// cannot hold (a control character, a byte that is no UTF-8) were left out
// of it, as XML has no way to write them. The export session collects them
// for the thread that writes, and says which texts lost what.
struct UnwritableText {
  std::string element;    // "Point"
  std::string attribute;  // "Name"
  std::string written;    // the text as the file holds it
  std::string left_out;   // "U+001B", "the byte 0xFF", ...
};
using UnwritableTextSink = std::function<void(const UnwritableText& text)>;

// Sends this thread's unwritable texts to `sink` while it lives.
class ScopedUnwritableTexts {
 public:
  explicit ScopedUnwritableTexts(UnwritableTextSink sink);
  ~ScopedUnwritableTexts();
  ScopedUnwritableTexts(const ScopedUnwritableTexts&) = delete;
  ScopedUnwritableTexts& operator=(const ScopedUnwritableTexts&) = delete;

 private:
  UnwritableTextSink sink_;
  const UnwritableTextSink* previous_;
};

// Whether this thread has a sink: the writer describes a text only then.
bool UnwritableTextsWatched();
void ReportUnwritableText(const UnwritableText& text);
