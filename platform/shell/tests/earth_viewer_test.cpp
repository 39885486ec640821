// The Earth viewer stand-in: one viewer per process, made through
// CoCreateInstance of its class, with readiness, recorded opens and the
// seams the Earth view tests use.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/com/loader.h"
#include "platform/shell/earth_viewer.h"

namespace {

namespace fs = std::filesystem;

ComPtr<IApplicationGE> StartViewer(HRESULT* result = nullptr) {
  ComPtr<IApplicationGE> viewer;
  const HRESULT hr = CoCreateInstance(CLSID_ApplicationGE, nullptr, CLSCTX_ALL, IID_OF(IApplicationGE),
                                      viewer.AsVoidOut());
  if (result != nullptr) *result = hr;
  return viewer;
}

int32_t Ready(IApplicationGE* viewer, HRESULT* result = nullptr) {
  int32_t ready = -1;
  const HRESULT hr = viewer->IsInitialized(&ready);
  if (result != nullptr) *result = hr;
  return ready;
}

class EarthViewer : public ::testing::Test {
 protected:
  void SetUp() override {
    kvshell::ResetEarthViewer();
    char pattern[] = "/tmp/kvshell-earth-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    kvshell::ResetEarthViewer();
    fs::remove_all(dir_);
  }
  fs::path dir_;
};

TEST_F(EarthViewer, OneViewerPerProcessRecordsEveryOpenWithTheFileSizeThen) {
  ComPtr<IApplicationGE> first = StartViewer();
  ComPtr<IApplicationGE> second = StartViewer();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(kvshell::EarthViewersStarted(), 1) << "the second object is the running viewer";
  EXPECT_EQ(Ready(first.Get()), 1);

  const fs::path kml = dir_ / "CAD.kml";
  std::ofstream(kml) << "<kml/>";
  const std::u16string path = kml.u16string();
  EXPECT_EQ(first->OpenKmlFile(path.c_str(), 1), S_OK);
  fs::resize_file(kml, 0);
  EXPECT_EQ(second->OpenKmlFile(path.c_str(), 1), S_OK);
  EXPECT_EQ(second->OpenKmlFile(u"/no/such.kml", 0), S_OK) << "a missing file is the viewer's business";
  EXPECT_EQ(kvshell::EarthOpens(), (std::vector<kvshell::EarthOpen>{{kml.string(), 1, 6, 1},
                                                                     {kml.string(), 1, 0, 1},
                                                                     {"/no/such.kml", 0, -1, 1}}));
  EXPECT_EQ(first->OpenKmlFile(u"", 1), E_INVALIDARG);
  EXPECT_EQ(first->OpenKmlFile(nullptr, 1), E_INVALIDARG);
  EXPECT_EQ(first->IsInitialized(nullptr), E_POINTER);
  EXPECT_EQ(kvshell::EarthOpens().size(), 3u);
}

TEST_F(EarthViewer, IsReadyAfterTheSetNumberOfQueries) {
  kvshell::SetEarthViewerReadyAfter(2);
  ComPtr<IApplicationGE> viewer = StartViewer();
  HRESULT hr = E_FAIL;
  EXPECT_EQ(Ready(viewer.Get(), &hr), 0);
  EXPECT_EQ(hr, S_OK) << "not ready is an answer, not a failure";
  EXPECT_EQ(Ready(StartViewer().Get()), 0) << "queries through any reference count";
  EXPECT_EQ(Ready(viewer.Get()), 1);
  EXPECT_EQ(Ready(viewer.Get()), 1);
}

TEST_F(EarthViewer, AViewerTheUserClosedIsDisconnectedAndTheNextOneIsNew) {
  kvshell::SetEarthViewerReadyAfter(1);
  ComPtr<IApplicationGE> old = StartViewer();
  Ready(old.Get());
  kvshell::CloseEarthViewer();
  HRESULT hr = S_OK;
  Ready(old.Get(), &hr);
  EXPECT_EQ(hr, RPC_E_DISCONNECTED);
  EXPECT_EQ(old->OpenKmlFile(u"/tmp/x.kml", 1), RPC_E_DISCONNECTED);
  EXPECT_TRUE(kvshell::EarthOpens().empty()) << "a closed viewer takes no requests";

  ComPtr<IApplicationGE> fresh = StartViewer();
  EXPECT_EQ(kvshell::EarthViewersStarted(), 2);
  EXPECT_EQ(Ready(fresh.Get()), 0) << "a new viewer starts again";
  EXPECT_EQ(Ready(fresh.Get()), 1);
  Ready(old.Get(), &hr);
  EXPECT_EQ(hr, RPC_E_DISCONNECTED) << "old references stay dead";
  EXPECT_EQ(fresh->OpenKmlFile(u"/tmp/x.kml", 1), S_OK);
  EXPECT_EQ(kvshell::EarthOpens().back().viewer, 2);
}

TEST_F(EarthViewer, NotInstalledAndFailingOpensAreSeams) {
  kvshell::SetEarthViewerInstalled(false);
  HRESULT hr = S_OK;
  EXPECT_FALSE(StartViewer(&hr));
  EXPECT_EQ(hr, REGDB_E_CLASSNOTREG);
  EXPECT_EQ(kvshell::EarthViewersStarted(), 0);

  kvshell::SetEarthViewerInstalled(true);
  kvshell::SetEarthViewerOpenResult(E_FAIL);
  ComPtr<IApplicationGE> viewer = StartViewer(&hr);
  ASSERT_EQ(hr, S_OK);
  EXPECT_EQ(viewer->OpenKmlFile(u"/tmp/a.kml", 1), E_FAIL);
  EXPECT_EQ(kvshell::EarthOpens().size(), 1u) << "a refused open is recorded too";
}

// The opener starts no program while it is off (the default), so these
// tests may open any file.
TEST_F(EarthViewer, OpensGoToNoProgramWhileTheOpenerIsOff) {
  const fs::path kml = dir_ / "MAP.kml";
  std::ofstream(kml) << "<kml/>";
  ComPtr<IApplicationGE> viewer = StartViewer();
  EXPECT_EQ(viewer->OpenKmlFile(kml.u16string().c_str(), 1), S_OK);
  EXPECT_EQ(kvshell::EarthOpens().size(), 1u);
}

}  // namespace
