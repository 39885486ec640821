/*
 * Runs one report through the engine and gathers what a test compares: the item file's raw bytes,
 * its text as UTF-8, the data document behind it, and the table parsed from its HTML. A
 * ReportScratch is meant to be alive first, because it points KV_APP_DIR and TMPDIR at a fresh
 * folder and RunTableItem later searches the item file's folder for working files. XsltprocOutput
 * produces reference bytes from a sheet and a data file, and Utf8FromUtf16Le makes such bytes
 * readable for ParseItemTable.
 */
#include "reports/engines/tests/table_run.h"

#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/reportcore/item_handover.h"

namespace table_test {

namespace fs = std::filesystem;

namespace {
std::string Env(const char* name) {
  const char* v = getenv(name);
  return v != nullptr ? v : "";
}
// Env gives "" for a variable that was not set, so an empty saved value means unset it again; one
// that was set but empty also comes back unset.
void Restore(const char* name, const std::string& value) {
  if (value.empty())
    unsetenv(name);
  else
    setenv(name, value.c_str(), 1);
}
}  // namespace

// The old values are read in the initializer list, before the body overwrites both variables.
ReportScratch::ReportScratch() : old_app_dir_(Env("KV_APP_DIR")), old_tmpdir_(Env("TMPDIR")) {
  // mkdtemp writes the chosen name over the X's, so the template must be a writable array and not
  // a literal.
  char tmpl[] = "/tmp/kvtables-XXXXXX";
  dir_ = mkdtemp(tmpl);
  fs::create_directories(dir_ + "/app");
  fs::create_directories(dir_ + "/tmp");
  fs::create_directory_symlink(std::string(KV_SOURCE_DIR) + "/reports/resources", dir_ + "/app/reports");
  setenv("KV_APP_DIR", (dir_ + "/app").c_str(), 1);
  setenv("TMPDIR", (dir_ + "/tmp").c_str(), 1);
}

ReportScratch::~ReportScratch() {
  Restore("KV_APP_DIR", old_app_dir_);
  Restore("TMPDIR", old_tmpdir_);
  std::error_code ignored;
  // remove_all deletes the symbolic link to the resources without following it, so the real style
  // sheets stay. The error_code overload reports a failed removal without throwing a
  // filesystem_error out of the destructor.
  fs::remove_all(dir_, ignored);
}

std::string XsltprocOutput(const std::string& sheet, const std::string& data_file) {
  std::string out;
  const std::string command =
      "xsltproc --nonet " + std::string(KV_SOURCE_DIR) + "/reports/resources/" + sheet + " " + data_file;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    // Appending by count keeps the zero bytes that UTF-16 output has in each ASCII character; a C
    // string append would stop at the first one.
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Utf8FromUtf16Le(const std::string& bytes) {
  std::string text;
  size_t i = bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE' ? 2 : 0;
  // Stepping while a full pair remains drops an odd last byte. For example, the bytes 12 22 give c
  // = 0x2212, which the three-byte branch writes as E2 88 92.
  for (; i + 1 < bytes.size(); i += 2) {
    const unsigned c = static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (c < 0x80) {
      text += static_cast<char>(c);
    } else if (c < 0x800) {
      text += static_cast<char>(0xC0 | c >> 6);
      text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      text += static_cast<char>(0xE0 | c >> 12);
      text += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      text += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return text;
}

namespace {

std::string Decode(std::string text) {
  // "&amp;" is decoded last, so "&amp;lt;" ends as the text "&lt;" and not as "<". Moving on by
  // one after each replacement keeps a new "&" from being read again as the start of an entity.
  const std::pair<const char*, const char*> entities[] = {{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}};
  for (const auto& [entity, plain] : entities)
    for (size_t at = 0; (at = text.find(entity, at)) != std::string::npos; at += 1) text.replace(at, strlen(entity), plain);
  return text;
}

// The text between `open`'s end and the next "</tag>" at or after `from`.
bool NextElement(const std::string& html, const std::string& tag, size_t& from, std::string& attributes,
                 std::string& inner) {
  const size_t start = html.find("<" + tag, from);
  if (start == std::string::npos) return false;
  const size_t open_end = html.find('>', start);
  const size_t close = html.find("</" + tag + ">", open_end);
  // On failure `from` and both output strings are left as they were.
  if (open_end == std::string::npos || close == std::string::npos) return false;
  attributes = html.substr(start + 1 + tag.size(), open_end - start - 1 - tag.size());
  inner = html.substr(open_end + 1, close - open_end - 1);
  // The 3 counts "<", "/" and ">", so the next search starts just past the closing tag.
  from = close + tag.size() + 3;
  return true;
}

}  // namespace

ItemTable ParseItemTable(const std::string& html) {
  ItemTable table;
  std::string attributes, inner;
  size_t at = 0;
  const size_t body = html.find("<tbody>");
  while (NextElement(html, "th", at, attributes, inner) && at < body) table.headings.push_back(Decode(inner));
  at = body;
  // Without a <tbody> `body` is npos, and the table comes back with no rows.
  while (body != std::string::npos && NextElement(html, "tr", at, attributes, inner)) {
    std::vector<Cell> row;
    size_t cell_at = 0;
    // The row's `inner` is still being searched while its cells are read, so the cell text needs
    // its own string, and `cell_at` is an offset into that row only.
    std::string cell_inner;
    while (NextElement(inner, "td", cell_at, attributes, cell_inner)) {
      Cell cell{Decode(cell_inner), {}};
      const size_t cls = attributes.find("class=\"");
      // The 7 is the length of `class="`. In ` dir="auto" class="fail"` the match is at 12, the
      // value starts at 19 and the closing quote is at 23, which leaves "fail".
      if (cls != std::string::npos) cell.status = attributes.substr(cls + 7, attributes.find('"', cls + 7) - cls - 7);
      row.push_back(cell);
    }
    table.rows.push_back(row);
  }
  return table;
}

std::vector<Cell> ItemTable::Column(const std::string& heading) const {
  std::vector<Cell> cells;
  for (size_t c = 0; c < headings.size(); ++c) {
    if (headings[c] != heading) continue;
    // A row too short for the column adds an empty cell, so the result stays aligned with `rows`.
    // With a repeated heading only the first such column is returned.
    for (const auto& row : rows) cells.push_back(c < row.size() ? row[c] : Cell{});
    break;
  }
  return cells;
}

ItemRun RunTableItem(IReportEngine* engine, IUnknown* environment, IObjectFilter* filter) {
  ItemRun run;
  IEngineSession* made = nullptr;
  run.started = engine->CreateReportEngineSession(nullptr, environment, 0, filter, &made);
  // `started` holds the first failing result of creating or starting the session, and the other
  // fields then keep their defaults.
  if (FAILED(run.started)) return run;
  ComPtr<IEngineSession> session = ComPtr<IEngineSession>::Adopt(made);
  run.started = session->StartSession(environment, nullptr);
  if (FAILED(run.started)) return run;
  // The wait is bounded so that a stuck session cannot hang the test; steady_clock is not moved by
  // changes of the system time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (session->IsFinished() != S_OK && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  uint8_t percent = 0;
  run.ended = session->GetProgressState(&percent);
  session->EndSession(1);
  if (auto data = session.As<IDataObject>()) kv::report::TakeItemFile(data.Get(), &run.item_file);
  run.item_bytes = ReadFile(run.item_file);
  run.item = Utf8FromUtf16Le(run.item_bytes);
  // The data document: the larger of the two working files.
  std::optional<fs::file_time_type> newest;
  for (const auto& entry : fs::directory_iterator(fs::path(run.item_file).parent_path())) {
    const std::string name = entry.path().filename().string();
    // rfind limited to position 0 can only match at the start, so this is a prefix test.
    if (name.rfind("RPX", 0) != 0) continue;
    const std::string text = ReadFile(entry.path().string());
    // Only files with a "<rows" element compete, and the latest write time wins; on equal times
    // the one visited later replaces the earlier.
    if (text.find("<rows") != std::string::npos && (!newest || entry.last_write_time() >= *newest)) {
      newest = entry.last_write_time();
      run.data = text;
      run.data_file = entry.path().string();
    }
  }
  return run;
}

}  // namespace table_test
