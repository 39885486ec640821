// A point summary item of a 100,000-point job (five columns: the three
// grid coordinates in UTM zone 54N, the codes and the north precision),
// beside xsltproc applying PointSummary.xsl to the very same data document,
// in one run on the same machine and load:
//   PointSummaryItem     our item session as the report group runs it (the
//                        table written from the job's objects, then the
//                        sheet applied by the report core) and the
//                        composition of its item file into one HTML report;
//   XsltprocSameData     xsltproc, as a process, applying the same sheet to
//                        the data document the session wrote.
// The item and its composition aim to stay within 1.5 times xsltproc
// alone (medians of the repetitions, in the same run). Times are
// wall-clock: the session works on a worker thread of its own.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_round.h"
#include "framework/module/com_object.h"
#include "platform/framework/stored_value.h"
#include "platform/geo/geo_coord_point.h"
#include "platform/geo/geo_interfaces.h"
#include "platform/host/host_calls.h"
#include "platform/host/host_environment.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/host_factory.h"
#include "platform/reportcore/item_handover.h"
#include "platform/reportcore/report_html.h"
#include "reports/engines/PointSummary/point_summary_engine.h"

namespace {

namespace fs = std::filesystem;

using bench::PointCount;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "bench_reports: %s failed\n", what);
    std::exit(1);
  }
}

// The job, the engine and the scratch folders, made once for the run.
struct Fixture {
  Fixture() {
    dir = bench::NewRunFolder("kvbenchreports-");
    Check(!dir.empty(), "a folder for the run");
    fs::create_directories(dir + "/app");
    fs::create_directories(dir + "/tmp");
    fs::create_directory_symlink(std::string(KV_SOURCE_DIR) + "/reports/resources", dir + "/app/reports");
    setenv("KV_APP_DIR", (dir + "/app").c_str(), 1);
    setenv("TMPDIR", (dir + "/tmp").c_str(), 1);

    RegisterHostObjectModel();
    Check(SUCCEEDED(KVCoCreateHostEnvironment(nullptr, nullptr, &root)), "the host environment");
    Check(SUCCEEDED(KVCoGetNewObj(CLSID_HostProject, root.Get(), &job)), "the job");
    Check(SUCCEEDED(KVCoCreateProjectEnvironment(root.Get(), job.Get(), &env)), "the job's environment");
    job->set_Value(28, TStoredBinValue::Text("UTM 54N"), 0, 0, nullptr);
    job->set_Value(39, TStoredBinValue::Of(kBinUnsigned, uint32_t(1)), 0, 0, nullptr);
    ComPtr<IPropertyObject> general;
    Check(SUCCEEDED(KVCoGetProjectOptions(env.Get(), CLSID_HostGeneralOptions, &general)), "general options");
    general->set_Value(39, TStoredBinValue::Of(kBinUnsigned, uint32_t(1)), 0, 0, nullptr);

    ComPtr<IPropertyObjectSet> datums;
    ComPtr<IPropertyObject> wgs84;
    KVCoGetClassCollection(CLSID_HostDatum, nullptr, &datums);
    datums->find_by_key(TStoredBinValue::Text("WGS84"), &wgs84);
    const ComPtr<IGeoCoordSystem> system = wgs84.As<IGeoCoordSystem>();
    const double degree = M_PI / 180.0;
    for (int i = 0; i < PointCount(); ++i) {
      ComPtr<IPropertyObject> point;
      Check(SUCCEEDED(KVCoGetNewObj(CLSID_HostPoint, env.Get(), &point)), "a point");
      std::string name = "P";
      name += std::to_string(i + 1);
      point->set_Value(1, TStoredBinValue::Text(name), 0, 0, nullptr);
      point->set_Value(53, TStoredBinValue::Of(kBinFloat, float(0.001 * (i % 40))), 0, 0, nullptr);
      point->set_Object(50, job.Get(), 0, nullptr, -1);
      const GeoCoordPoint at(system.Get(), (35.1 + 1e-6 * i) * degree, (139.6 + 1e-6 * (i % 997)) * degree,
                             70.0 + 0.001 * i, geo::kGeodeticComplete);
      point.As<IGeoCoordPoint>()->WriteCoordPoint(at);
    }

    auto* made = new CComObject<TPointSummaryEngine>();
    Check(made->FinalConstruct() == S_OK, "the engine");
    Check(made->QueryInterface(IID_OF(IReportEngine), engine.AsVoidOut()) == S_OK, "the engine's interface");
    auto options = engine.As<IPropertyObject>();
    const uint16_t columns[] = {2002, 2003, 2004, 49, 53, 0};
    for (int32_t i = 0; i < 6; ++i)
      options->set_Value(10, TStoredBinValue::Of(kBinUnsigned, columns[i]), i, 0, nullptr);
  }
  ~Fixture() {
    DestroyWithOwned(job.Get());
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }

  // One item run and its composition; the item and data files stay for
  // xsltproc.
  void RunItem() {
    IEngineSession* made = nullptr;
    Check(SUCCEEDED(engine->CreateReportEngineSession(nullptr, env.Get(), 0, nullptr, &made)), "the session");
    ComPtr<IEngineSession> session = ComPtr<IEngineSession>::Adopt(made);
    Check(SUCCEEDED(session->StartSession(env.Get(), nullptr)), "the start");
    while (session->IsFinished() != S_OK) std::this_thread::sleep_for(std::chrono::microseconds(200));
    uint8_t percent = 0;
    Check(session->GetProgressState(&percent) == S_OK, "the item");
    session->EndSession(1);
    Check(SUCCEEDED(kv::report::TakeItemFile(session.As<IDataObject>().Get(), &item_file)), "the item file");
    const std::string composed = dir + "/report-" + std::to_string(++runs) + ".htm";
    Check(SUCCEEDED(ReportHtml(composed).Compose("Survey report", {item_file})), "the composition");
    fs::remove(composed);
    // The data document is the larger working file beside the item.
    uintmax_t largest = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(item_file).parent_path())) {
      if (entry.path().filename().string().rfind("RPX", 0) != 0 || entry.file_size() < largest) continue;
      largest = entry.file_size();
      data_file = entry.path().string();
    }
  }

  std::string dir;
  ComPtr<IUnknown> root, env;
  ComPtr<IPropertyObject> job;
  ComPtr<IReportEngine> engine;
  std::string item_file, data_file;
  int runs = 0;
};

Fixture& TheFixture() {
  static Fixture fixture;
  return fixture;
}

void PointSummaryItem(benchmark::State& state) {
  Fixture& f = TheFixture();
  for (auto _ : state) f.RunItem();
  state.counters["points"] = PointCount();
}

void XsltprocSameData(benchmark::State& state) {
  Fixture& f = TheFixture();
  if (f.data_file.empty()) f.RunItem();
  const std::string command = "xsltproc --nonet " + std::string(KV_SOURCE_DIR) +
                              "/reports/resources/PointSummary.xsl " + f.data_file + " > " + f.dir + "/xsltproc.htm";
  for (auto _ : state) Check(std::system(command.c_str()) == 0, "xsltproc");
  state.counters["points"] = PointCount();
}

const int kRepetitions = bench::Measured(5, 1);
BENCHMARK(PointSummaryItem)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(XsltprocSameData)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
