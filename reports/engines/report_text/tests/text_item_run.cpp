/*
 * Takes one report item from its engine to a finished file and returns what it left on disk as
 * strings. RunTextItem makes and starts a session, polls it until it reports finished, takes the
 * item file through IDataObject and reads the working files before ending the session. The
 * remaining functions read files or call xsltproc and xmllint as outside judges of the output.
 */
#include "reports/engines/report_text/tests/text_item_run.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/reportcore/item_handover.h"
#include "reports/engines/MemoReport/memo_engine.h"
#include "reports/engines/RepeatObsReport/repeat_obs_engine.h"
#include "reports/engines/tests/table_run.h"

namespace text_test {

std::string FileBytes(const std::string& path) { return table_test::ReadFile(path); }
std::string Utf8OfFile(const std::string& path) { return table_test::Utf8FromUtf16Le(FileBytes(path)); }

std::string Xsltproc(const std::string& sheet, const std::string& data) {
  std::string out;
  if (FILE* pipe = popen(("xsltproc --nonet '" + sheet + "' '" + data + "'").c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

bool XmllintAccepts(const std::string& path) {
  return std::system(("xmllint --noout --nonet '" + path + "' 2>/dev/null").c_str()) == 0;
}

template <class Session>
TextItemRun RunTextItem(IReportEngine* engine, IUnknown* environment, uint32_t format) {
  TextItemRun run;
  IEngineSession* made = nullptr;
  run.started =
      engine->CreateReportEngineSession(nullptr, environment, ReportFlagsOfFormat(format), nullptr, &made);
  // On either early return `ended` keeps its initial E_FAIL and all paths and texts stay empty.
  if (FAILED(run.started)) return run;
  ComPtr<IEngineSession> session = ComPtr<IEngineSession>::Adopt(made);
  run.started = session->StartSession(environment, nullptr);
  if (FAILED(run.started)) return run;
  // The deadline keeps a stuck worker from hanging the run. After it the code goes on, and `ended`
  // carries whatever state the session reports then.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (session->IsFinished() != S_OK && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  uint8_t percent = 0;
  run.ended = session->GetProgressState(&percent);
  if (auto data = session.As<IDataObject>()) kv::report::TakeItemFile(data.Get(), &run.item_file);
  // If the engine made a session of another class the cast gives null and the three working-file
  // paths stay empty.
  if (auto* own = dynamic_cast<Session*>(session.Get())) {
    run.description_file = own->WorkingFiles().description;
    run.style_sheet_file = own->WorkingFiles().style_sheet;
    run.data_file = own->WorkingFiles().data;
  }
  run.item_bytes = FileBytes(run.item_file);
  run.item = table_test::Utf8FromUtf16Le(run.item_bytes);
  run.description = Utf8OfFile(run.description_file);
  run.data = Utf8OfFile(run.data_file);
  session->EndSession(1);
  return run;
}

// The template's body lives in this file, so each session class needs an instantiation here or its
// callers fail to link.
template TextItemRun RunTextItem<TRecurReportEngineSession>(IReportEngine*, IUnknown*, uint32_t);
template TextItemRun RunTextItem<TMemoReportEngineSession>(IReportEngine*, IUnknown*, uint32_t);

}  // namespace text_test
