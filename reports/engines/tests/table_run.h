// Runs one table report item the way the report group does: the engine
// makes the session, the session runs on its worker, the item file's name
// comes through IDataObject. A scratch application folder whose reports/
// folder holds the real style sheets, and a scratch temporary folder, keep
// the test's files apart.
#pragma once

#include <string>
#include <vector>

#include "platform/framework/commands/object_filter.h"
#include "platform/reportcore/report_engine.h"

namespace table_test {

class ReportScratch {
 public:
  ReportScratch();
  ~ReportScratch();
  ReportScratch(const ReportScratch&) = delete;
  ReportScratch& operator=(const ReportScratch&) = delete;
  const std::string& Dir() const { return dir_; }

 private:
  std::string dir_;
  std::string old_app_dir_;
  std::string old_tmpdir_;
};

struct ItemRun {
  HRESULT started = E_FAIL;
  HRESULT ended = E_FAIL;
  std::string data;  // the report XML the sheet read (UTF-8)
  std::string item;  // the item file, UTF-16LE turned into UTF-8
  std::string item_bytes;
  std::string item_file;
  std::string data_file;
};

// What xsltproc writes for the item's sheet and data document, byte for
// byte (the report core's transformation must write the same).
std::string XsltprocOutput(const std::string& sheet, const std::string& data_file);

// The session's data document is the newest "RPX" file of the scratch
// temporary folder once the item has run.
ItemRun RunTableItem(IReportEngine* engine, IUnknown* environment, IObjectFilter* filter = nullptr);

std::string Utf8FromUtf16Le(const std::string& bytes);

// The table of an item file's HTML as the sheets write it: the headings,
// then each row's cells (text with the entities decoded, status class).
struct Cell {
  std::string text;
  std::string status;
};
struct ItemTable {
  std::vector<std::string> headings;
  std::vector<std::vector<Cell>> rows;
  // The cells of the column with this heading, one per row (empty when
  // there is no such column).
  std::vector<Cell> Column(const std::string& heading) const;
};
ItemTable ParseItemTable(const std::string& html);
std::string ReadFile(const std::string& path);

}  // namespace table_test
