// The user reports: named lists of report items, each item an engine object
// of a report-engine class holding the item's option values, kept in
// "reports.yff" (a key file of the registry library):
//
//   root
//   └─ "Korvel Tools Reports"
//      └─ <report name>          "Output Format", "Command ID" (signed 32-bit)
//         └─ "0" .. "98"         "CLSID" (text in braces), the engine's options
//
// Reports come in the order of their keys (the order they were written),
// items by number. A report's name is one key name, whatever it holds.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/com.h"
#include "platform/framework/commands/command.h"
#include "platform/framework/ystring.h"
#include "platform/keystore/key_tree.h"

// One item of a user report.
struct TReportItem {
  // The item's own engine object; when the engine class carries options it
  // is also the options object holding the item's values. Null for an
  // opaque item: its class could not be made here (module missing or not
  // registered); it is never run or listed, and is written back unchanged.
  ComPtr<IPropertyObjectCommand> engine;
  GUID class_id{};
  // An opaque item's values as they were read (besides "CLSID").
  std::vector<std::pair<std::string, kv::KeyValue>> opaque_values;

  bool IsOpaque() const { return !engine; }
};

// One user report.
struct TUserReport {
  YString name;                // title and sub-command label; unique, ignoring case
  int32_t output_format = 0;   // 0 HTML, 1 Word document, 2 and 4 HTML shown with that value
  int32_t command_id = 0;      // the sub-command's host command id; 0: not assigned yet
  std::vector<TReportItem> items;
};

// At most this many items of a report are read ("0" .. "98").
inline constexpr int kMaxReportItems = 99;
// The file has no key "Korvel Tools Reports".
inline constexpr HRESULT KV_E_NO_REPORTS_KEY = MakeHResult(0x80040501u);

// Appends the reports of the key file at `path` to `reports`. Answers 0; the
// key file's error state when it cannot be loaded (nothing is appended);
// KV_E_NO_REPORTS_KEY; or the last failure of reading an item's options
// (the item keeps what was read). An item whose "CLSID" is empty or not a
// class id is dropped; one whose class cannot be made is kept opaque.
HRESULT ReadUserReports(const std::string& path, std::vector<TUserReport>& reports);

// Writes the reports as a whole new key file at `path`: written to a
// temporary file and renamed over the old one, so a failure replaces
// nothing. Answers 0, the failure of an item's options that stopped the
// writing (then nothing is saved), or the failure of the save. An existing
// file at `path` that cannot be read is first moved aside to `path` +
// ".bad"; `notice` (may be null) then receives a line that says so.
HRESULT WriteUserReports(const std::string& path, const std::vector<TUserReport>& reports,
                         std::string* notice = nullptr);

// Where the reports are read from: "reports.yff" in the user folder, else
// (no such file there) in the application folder.
std::string UserReportsReadPath();
// Where they are written: always the user folder's "reports.yff".
std::string UserReportsSavePath();

// A new engine object of a report-engine class, through its class object
// (IClassFactory, else the property-object factory) with no outer object.
HRESULT CreateReportEngineObject(REFCLSID class_id, IPropertyObjectCommand** engine);
