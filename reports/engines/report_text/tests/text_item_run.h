// Runs one item of a text engine as the report group does (the engine
// makes the session for a format, the session starts, its worker runs, the
// item file comes through IDataObject) and keeps the working files the
// session wrote, read before the host's trash takes them.
#pragma once

#include <string>

#include "platform/reportcore/report_engine.h"

namespace text_test {

struct TextItemRun {
  HRESULT started = E_FAIL;
  HRESULT ended = E_FAIL;
  std::string item_file, description_file, style_sheet_file, data_file;
  std::string item;         // UTF-8
  std::string item_bytes;   // as written
  std::string description;  // UTF-8
  std::string data;         // UTF-8
};

// `Session` is the engine's session class (it tells its working files).
template <class Session>
TextItemRun RunTextItem(IReportEngine* engine, IUnknown* environment, uint32_t format);

// A file's bytes, and the bytes of a UTF-16LE file (with or without its
// mark) as UTF-8.
std::string FileBytes(const std::string& path);
std::string Utf8OfFile(const std::string& path);

// What `xsltproc --nonet SHEET DATA` writes.
std::string Xsltproc(const std::string& sheet, const std::string& data);
// Whether xmllint --noout reads the file without complaint.
bool XmllintAccepts(const std::string& path);

}  // namespace text_test
