// A host project environment for the web import: a job loaded from a
// small fixture with WGS84 positions, the user folder in a temporary
// place, the service address in the options store, the page played by a
// scripted page host (the last one made is `page`), and the views the
// command makes shown through the host's view site, as the host shows them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/framework/log_stream.h"
#include "platform/framework/property_object.h"
#include "platform/host/objects/host_fixture.h"
#include "platform/webview/scripted_page_host.h"
#include "sidemodules/netimport/net_import_command.h"
#include "sidemodules/netimport/net_import_view.h"

namespace netimport::testing {

// GPS seconds as the host fixture writes a time (seconds, then nanoseconds,
// little-endian hex bytes).
std::string TimeHex(uint32_t seconds);

class NetImportTest : public ::testing::Test {
 protected:
  NetImportTest();
  ~NetImportTest() override;

  void Load(const std::string& xml);
  IPropertyObject* Obj(uint32_t handle) { return fixture_.Object(handle); }
  // Degrees and metres.
  void Place(uint32_t handle, double latitude, double longitude, double height);
  ComPtr<IPropertyObjectSet> Set(std::initializer_list<uint32_t> handles);
  void SetServiceAddress(const std::string& address);

  // Runs the command on the objects and shows the view it made (then
  // handed out; null when it made none).
  HRESULT Execute(std::initializer_list<uint32_t> handles, int32_t sub_id, IUnknown** view = nullptr);
  static CNetImportView* ViewOf(IUnknown* view);
  // The frames the host shows module views in, oldest first.
  static std::vector<HWND> Frames();

  int ErrorBoxes() const;
  // Pumps the user-interface thread until the host's sessions ended.
  bool RunSessions(int timeout_ms = 60000);
  // Every log line written so far (all sections, depth first) as
  // "kind:text", and the names of the log's sections.
  std::vector<std::string> LogLines() const;
  std::vector<std::string> SectionNames() const;
  std::vector<std::string> PointNames();

  std::filesystem::path user_dir_;
  ComPtr<ILogStream> log_;
  ComPtr<IUnknown> load_env_;
  ComPtr<IUnknown> root_;
  ComPtr<IUnknown> env_;
  THostFixture fixture_;
  ComPtr<IPropertyObjectCommand> command_;
  kvweb::TScriptedPageHost* page_ = nullptr;  // owned by its element
  int pages_made_ = 0;
  bool scripted_ = true;
};

}  // namespace netimport::testing
