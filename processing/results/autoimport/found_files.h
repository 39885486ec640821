// The reference-station files a reference-data service names, read from
// its answer: one TFoundFile per "Files" element, in the answer's order.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/framework/ystring.h"
#include "platform/xml/xml_dom.h"

// A calendar time with the fields of the platform's SYSTEMTIME; day of
// week and milliseconds stay 0.
struct TCalendarTime {
  uint16_t wYear = 0;
  uint16_t wMonth = 0;
  uint16_t wDayOfWeek = 0;
  uint16_t wDay = 0;
  uint16_t wHour = 0;
  uint16_t wMinute = 0;
  uint16_t wSecond = 0;
  uint16_t wMilliseconds = 0;
  friend bool operator==(const TCalendarTime&, const TCalendarTime&) = default;
};

// Where the file is served.
struct TFoundFileServer {
  YString address;
  uint16_t port = 0;
  YString username;  // empty unless is_debug
  YString pass;      // empty unless is_debug
  bool is_debug = false;
};

// The reference station that recorded the file.
struct TFoundFilePoint {
  double pnt_lat = 0;
  double pnt_lon = 0;
  YString pnt_name;
  bool is_glonass = false;
  bool is_l2_present = false;
};

struct TFoundFile {
  TFoundFileServer server;
  TFoundFilePoint point;
  YString network_name;
  YString path;  // the file's folder on the server
  YString filename;
  TCalendarTime time_begin;
  TCalendarTime time_end;
  int32_t size = 0;
  int32_t interval = 0;
};

// Appends one entry per "root/result/Files" below `result` (the method's
// result element). Every field must be there (user name and password only
// when is_debug): a missing one ends the read with E_UNEXPECTED and error
// information naming it; entries read before stay. E_INVALIDARG without
// an element.
HRESULT ReadFiles(IXMLDOMNode* result, std::vector<TFoundFile>& files);

// How the answer's texts become values: decimal integers read in 64 bits
// (leading white space and a sign allowed, reading stops at the first
// other character, 0 without digits; beyond the range the nearest bound),
// decimal numbers likewise, and times "%u-%u-%uT%u:%u:%u" (fields not
// given stay 0, each field kept within 0..65535).
int64_t ReadAnswerInteger(const YString& text);
int32_t SaturatedInt32(int64_t value);
double ReadAnswerNumber(const YString& text);
TCalendarTime ReadAnswerTime(const YString& text);
