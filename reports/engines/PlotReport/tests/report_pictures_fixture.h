// What the picture and logo item tests share: both built modules
// registered into a registry of their own, a host with a job of positioned
// points, private application and temporary folders, and the running of
// one item session as the report group runs it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/framework/commands/object_filter.h"
#include "platform/framework/engine_session.h"
#include "platform/host/objects/host_fixture.h"
#include "platform/reportcore/report_engine.h"
#include "platform/ui/ui_types.h"

namespace report_pictures {

struct RunResult {
  HRESULT started = E_FAIL;  // StartSession's answer
  HRESULT ended = E_FAIL;    // the worker's state once finished
  std::string item_file;     // handed over through IDataObject
};

class ReportPictures : public ::testing::Test {
 public:
  static std::vector<unsigned char> ReadBytes(const std::filesystem::path& path);
  // The bytes an item file must hold: FF FE, then the text as UTF-16LE.
  static std::vector<unsigned char> Utf16File(const std::string& text);

 protected:
  void SetUp() override;
  void TearDown() override;

  // A new engine of the class, from its registered module.
  ComPtr<IReportEngine> Engine(REFCLSID clsid);
  // Sets an option of the engine (its own options object).
  HRESULT SetOption(IReportEngine* engine, int32_t id, uint32_t value);
  HRESULT SetFlag(IReportEngine* engine, int32_t id, uint8_t value);
  // Makes the engine's session for a run on the job and runs it to its end.
  RunResult Run(IReportEngine* engine, bool on_job = true);
  // Run, while no file may grow past `bytes` (the empty temporary files are
  // made; what is written into them fails).
  RunResult RunWithFileSizeLimit(IReportEngine* engine, uint64_t bytes);
  HRESULT RunViewCommand(REFCLSID view);
  bool ViewOpen(REFCLSID view);
  HWND ViewWindow(REFCLSID view);

  std::filesystem::path dir_, app_dir_, temp_dir_;
  ComPtr<ILogStream> log_;
  ComPtr<IUnknown> root_;
  THostFixture fixture_;
  IPropertyObject* job_ = nullptr;

 private:
  std::string saved_tmpdir_, saved_app_dir_;
};

}  // namespace report_pictures
