// A CAD-view export run on a job, watched: the progress values it reports
// and the file it writes.
#pragma once

#include "kml/cad/kml_cad_export_session.h"
#include "kml/tests/kml_test_support.h"

namespace kmltest {

class WatchedCadSession : public TKmlCADExportSession {
 public:
  std::vector<uint16_t> progress;
  // Asks for a stop when this progress value is reported.
  int stop_at = -1;

 protected:
  void ProgressReported(uint16_t value) override {
    progress.push_back(value);
    if (value == stop_at) Stop();
  }
};

struct CadExportTest : JobTest {
  // A fresh session over the job (handle 1) writing `path`.
  ComPtr<CComObject<WatchedCadSession>> NewSession(const std::string& path, IPropStorage* storage = nullptr,
                                                   IObjectFilter* filter = nullptr) {
    ComPtr<CComObject<WatchedCadSession>> session(new CComObject<WatchedCadSession>());
    TFilterSessionArgs args;
    args.file_name = path;
    args.environment = Obj(1);
    args.storage = storage;
    args.filter = filter;
    session->SetFilterArguments(args);
    return session;
  }
  HRESULT Export(const std::string& path, IPropStorage* storage = nullptr) {
    return NewSession(path, storage)->RunExport();
  }
};

}  // namespace kmltest
