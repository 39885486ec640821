// Automatic import in a processing run, end to end: the run's import
// session asks a loopback reference-data service (which also judges the
// request against its schema), the service names files on a loopback FTP
// server, and the group has the host import the first one through the
// shell's ftp data object before the processing stage is set up.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "framework/shell/shell_item.h"
#include "platform/com/stream.h"
#include "platform/framework/options_store.h"
#include "platform/gnssraw/raw_data_interfaces.h"
#include "platform/host/host_environment.h"
#include "platform/host/session_runner.h"
#include "platform/net/tests/loopback_process.h"
#include "platform/shell/ftp_folder.h"
#include "platform/shell/shell_data.h"
#include "platform/shell/temp_files.h"
#include "platform/ui/dispatcher.h"
#include "processing/engine/job/tests/job_fixture.h"
#include "processing/engine/run/processing_group_session.h"
#include "processing/engine/run/tests/run_test_sessions.h"
#include "processing/results/autoimport/net_import_session.h"
#include "processing/results/autoimport/tests/loopback_soap_service.h"
#include "platform/net/tests/loopback_socket.h"

namespace {

namespace fs = std::filesystem;
using kvresults::testing::TLoopbackSoapService;

// A proxy set for the machine must not take the loopback requests.
const int kNoProxy = setenv("no_proxy", "*", 1);

constexpr char kUser[] = "kv user";
constexpr char kPassword[] = "p@ss:w/rd";
constexpr char kFound[] = "Found file for import: ";

std::string Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// The import session the run made, for the test to look at.
ComPtr<IEngineSession> made_import;
HRESULT MakeRealImport(TProcessingRun* run, IPropertyObjectSet* wanted, IEngineSession** out) {
  const HRESULT hr = CreateNetImportSession(run, wanted, out);
  if (SUCCEEDED(hr)) made_import = *out;
  return hr;
}

// One file of the service's answer on the loopback FTP server.
std::string FileJson(const std::string& name, int port, bool login) {
  std::string text = "{\"filename\": \"" + name +
                     "\", \"time_begin\": \"2005-04-02T00:00:00\", \"time_end\": \"2005-04-02T00:59:30\", "
                     "\"size\": 74854, \"interval\": 30, \"pnt_lat\": 35.71, \"pnt_lon\": 139.81, "
                     "\"pnt_name\": \"3040\", \"is_glonass\": 0, \"is_l2_present\": 1, \"path\": \"/pub/data\", "
                     "\"network\": \"loopback\", \"address\": \"127.0.0.1\", \"port\": " +
                     std::to_string(port) + ", \"is_debug\": " + (login ? "1" : "0");
  if (login) text += ", \"username\": \"" + std::string(kUser) + "\", \"pass\": \"" + kPassword + "\"";
  return text + "}";
}

// A loopback port nobody listens on: bound, then let go.
int ClosedPort() {
  int port = 0;
  close(kvnet::testing::BindLoopbackSocket(&port));
  return port;
}

class AutomaticImportRun : public JobTest {
 protected:
  AutomaticImportRun() {
    factories_ = RunSessionFactories();
    factories_.net_import = &MakeRealImport;
    SetRunSessionFactories(&factories_);
    char name[] = "/tmp/kv-autoimport-XXXXXX";
    EXPECT_NE(mkdtemp(name), nullptr);
    folder_ = name;
    fs::create_directories(folder_ / "user");
    fs::create_directories(folder_ / "served/pub/data");
    for (const char* file : {"30400920.05o", "07590920.05o"})
      fs::copy_file(std::string(KV_SAMPLES_DIR) + "/gnss/" + file, folder_ / "served/pub/data" / file);
    setenv("KV_USER_DIR", (folder_ / "user").c_str(), 1);

    EXPECT_EQ(TProcessingGroupSession::Create(&run_), S_OK);
    run_->Init(project_.Get(), &index_, true);
    run_->RunOptions().SetUseAutoImport(1);
    // A static pair with its observation, and one occupation without any:
    // that one needs reference data.
    auto p0759 = Point("0759", kXyz0759), p3040 = Point("3040", kXyz3040);
    auto o0759 = Occupation({.name = "07590920.05o", .point = p0759.Get(), .source = Source("07590920.05o").Get(),
                             .start = 0, .end = 3600, .receiver = "R0759"});
    auto o3040 = Occupation({.name = "30400920.05o", .point = p3040.Get(), .source = Source("30400920.05o").Get(),
                             .start = 0, .end = 3600, .receiver = "R3040"});
    Observation("0759-3040", 1, {o0759.Get()}, {o3040.Get()}, p0759.Get(), p3040.Get());
    lone_ = Occupation({.name = "lone.05o", .point = Point("lone", kXyz0759).Get(), .source = Source("lone.05o").Get(),
                        .start = 0, .end = 600, .receiver = "RL"});
  }
  ~AutomaticImportRun() override {
    if (run_ != nullptr) {
      if (!run_->RunFolder().empty()) fs::remove_all(run_->RunFolder());
      run_->Release();
    }
    made_import.Reset();
    SetRunSessionFactories(nullptr);
    unsetenv("KV_USER_DIR");
    fs::remove_all(folder_);
  }

  static void SetOption(const std::string& key, uint32_t value) {
    ComPtr<IUnknown> root;
    ASSERT_EQ(KVCoGetRootEnvironment(&root), S_OK);
    ASSERT_EQ(WriteProperty(root.Get(), key, TStoredBinValue::Of<uint32_t>(kBinUnsigned, value), CLSID_Options), S_OK);
  }
  static void SetServiceAddress(const std::string& address) {
    ComPtr<IUnknown> root;
    ASSERT_EQ(KVCoGetRootEnvironment(&root), S_OK);
    ASSERT_EQ(WriteProperty(root.Get(), "ServiceAddress", TStoredBinValue::Text(address), CLSID_Options), S_OK);
  }
  // A setting that cannot be read as text, as when the host has none.
  static void SetUnreadableServiceAddress() {
    ComPtr<IUnknown> root;
    ASSERT_EQ(KVCoGetRootEnvironment(&root), S_OK);
    ASSERT_EQ(WriteProperty(root.Get(), "ServiceAddress", TStoredBinValue::Of<int32_t>(kBinRecord, 8080),
                            CLSID_Options),
              S_OK);
  }

  // Hands the run to the host's session runner, which starts it in a
  // section of the test's log; answers the run's StartSession answer. The
  // runner, not a poll loop of the test's own, decides when and how the
  // run is ended: the order in which it reads "finished" and the state is
  // what keeps a worker ending between the two from reverting the run.
  HRESULT Start() {
    ended_.reset();
    return runner_.Run(run_, env.Get(), log_.Get(), "Processing", [this](HRESULT result) { ended_ = result; });
  }
  // Pumps this thread's messages while the runner polls the run and ends
  // it by the host's rule; answers the result the runner hands the host
  // (E_ABORT when the run is still going after a minute).
  HRESULT RunToEnd() {
    if (!kvui::PumpUntil([this] { return ended_.has_value(); }, 60000)) runner_.Cancel(run_);
    return ended_.value_or(E_ABORT);
  }
  // The lines of the latest run's section.
  std::vector<TLogLine> LogLines() const {
    TLogSection root;
    KVCoGetLogSection(log_.Get(), &root);
    return root.sections.empty() ? std::vector<TLogLine>{} : root.sections.back().lines;
  }

  std::set<IPropertyObject*> OccupationsNow() {
    std::set<IPropertyObject*> found;
    ComPtr<IPropertyObjectSet> members;
    project_->get_Members(50, &CLSID_HostGpsOccupation, &members);
    for (uint32_t i = 0; members && i < members->count(); ++i) {
      ComPtr<IPropertyObject> m;
      members->get_at(i, &m);
      found.insert(m.Get());
    }
    return found;
  }
  std::vector<TLogLine> LinesStartingWith(const std::string& start) const {
    std::vector<TLogLine> lines;
    for (const TLogLine& line : LogLines())
      if (line.text.rfind(start, 0) == 0) lines.push_back(line);
    return lines;
  }
  // What the shell's data object of an address gives when read whole.
  static std::string ContentsOf(const std::string& address) {
    const CShellItem item(address.c_str());
    ComPtr<IDataObject> data;
    if (FAILED(item.GetUIObjectOf(nullptr, IID_IDataObject, data.AsVoidOut())) || !data) return "?";
    FORMATETC contents{static_cast<CLIPFORMAT>(RegisterClipboardFormatA(CFSTR_FILECONTENTS)), nullptr,
                       DVASPECT_CONTENT, 0, TYMED_ISTREAM};
    STGMEDIUM medium;
    if (FAILED(data->GetData(&contents, &medium))) return "?";
    std::string got;
    char buffer[8192];
    ULONG read = 0;
    HRESULT hr;
    // The stream answers E_PENDING while the bytes are still on their way.
    while (((hr = medium.pstm->Read(buffer, sizeof buffer, &read)) == E_PENDING || SUCCEEDED(hr)) &&
           (hr == E_PENDING || read > 0))
      got.append(buffer, read);
    ReleaseStgMedium(&medium);
    return got;
  }
  TRecordingRunSessions sessions_;
  TRunSessionFactories factories_{};
  TSessionRunner runner_;
  std::optional<HRESULT> ended_;
  TProcessingGroupSession* run_ = nullptr;
  ComPtr<IPropertyObject> lone_;
  fs::path folder_;
};

TEST_F(AutomaticImportRun, TheFirstFileNamedIsImportedAsOneNewOccupationBeforeTheRunIsSetUp) {
  TLoopbackProcess ftp({std::string(KV_NET_TEST_SCRIPTS) + "/ftp_test_server.py", (folder_ / "served").string(),
                        "--user", kUser, kPassword});
  ASSERT_NE(ftp.Port(), 0) << ftp.Why();
  const std::string place = "127.0.0.1:" + std::to_string(ftp.Port()) + "/pub/data/";
  // The first file anonymous, then with a login whose name and password
  // hold "@", ":" and "/": either way only the first file comes, and no
  // line shows the login.
  // Each round names another file first: a file the job holds already is
  // not imported again.
  for (const bool login : {false, true}) {
    SCOPED_TRACE(login ? "with a login" : "anonymous");
    const std::string first = login ? "07590920.05o" : "30400920.05o";
    const std::string second = login ? "30400920.05o" : "07590920.05o";
    KVCoCreateLog("Processing", &log_);
    TLoopbackSoapService service("{\"answer\": {\"kind\": \"files\", \"files\": [" +
                                 FileJson(first, ftp.Port(), login) + ", " + FileJson(second, ftp.Port(), !login) +
                                 ", " +
                                 FileJson("missing.05o", ftp.Port(), false) + "]}}");
    ASSERT_TRUE(service.Started()) << service.Problem();
    SetServiceAddress(service.Address());
    if (login) {
      run_->Release();
      ASSERT_EQ(TProcessingGroupSession::Create(&run_), S_OK);
      run_->Init(project_.Get(), &index_, true);
      run_->RunOptions().SetUseAutoImport(1);
    }
    const std::set<IPropertyObject*> before = OccupationsNow();

    ASSERT_EQ(Start(), S_OK);
    EXPECT_TRUE(run_->ImportStageStarted());
    const HRESULT ended = RunToEnd();
    EXPECT_TRUE(SUCCEEDED(ended)) << std::hex << ended;
    EXPECT_EQ(service.Verdict(), "ok");
    EXPECT_TRUE(run_->IsSetUp()) << "the processing stage follows the import";

    std::vector<IPropertyObject*> added;
    for (IPropertyObject* o : OccupationsNow())
      if (!before.count(o)) added.push_back(o);
    ASSERT_EQ(added.size(), 1u) << "one new occupation, of the first file only";
    ComPtr<IRawEpochSource> raw;
    uint32_t epochs = 0;
    ASSERT_EQ(added[0]->QueryInterface(IID_OF(IRawEpochSource), raw.AsVoidOut()), S_OK);
    raw->GetEpochCount(&epochs);
    EXPECT_EQ(epochs, 120u);

    const auto found = LinesStartingWith(kFound);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].text, kFound + std::string("ftp://") + place + first);
    EXPECT_EQ(found[0].kind, kLogInfo);
    for (const TLogLine& line : LogLines()) EXPECT_EQ(line.text.find("p%40ss"), std::string::npos) << line.text;

    auto* import = dynamic_cast<CNetImportSession*>(made_import.Get());
    ASSERT_NE(import, nullptr);
    const std::string expected_address =
        std::string("ftp://") + (login ? "kv%20user:p%40ss%3Aw%2Frd@" : "") + place + first;
    EXPECT_EQ(import->FileAddress(), expected_address);
    EXPECT_EQ(ContentsOf(import->FileAddress()), Bytes(std::string(KV_SAMPLES_DIR) + "/gnss/" + first))
        << "what the import read is the server's file, byte for byte";
    for (IPropertyObject* o : added) fixture.Adopt(o);
  }
}

TEST_F(AutomaticImportRun, WithoutAFileNamedTheRunIsSetUpWithoutImporting) {
  TLoopbackSoapService service(R"({"answer": {"kind": "files", "files": []}})");
  ASSERT_TRUE(service.Started()) << service.Problem();
  SetServiceAddress(service.Address());
  const std::set<IPropertyObject*> before = OccupationsNow();
  ASSERT_EQ(Start(), S_OK);
  EXPECT_TRUE(SUCCEEDED(RunToEnd()));
  EXPECT_EQ(service.Verdict(), "ok");
  EXPECT_TRUE(run_->IsSetUp());
  EXPECT_EQ(OccupationsNow(), before);
  EXPECT_TRUE(LinesStartingWith(kFound).empty());
  EXPECT_TRUE(LinesStartingWith("Failed import").empty());
}

// The user may edit the project while the service is asked: the search
// works from what it took as the run started, on the host's thread, and
// its worker reads no project object. The service judges that its request
// tells of the occupation's span as it was at the start (it ended after
// ten minutes), though the edits begin as soon as the run has started,
// before the worker has read its options; the ThreadSanitizer build also
// watches the edits against the worker's reads.
TEST_F(AutomaticImportRun, EditsWhileTheServiceIsAskedStayOutOfTheSearch) {
  TLoopbackSoapService service(R"({"expect": {"occups": [{"begin": "2005-03-06T00:00:00",
                                                          "end": "2005-03-06T00:10:00", "points": []}]},
                                   "answer": {"kind": "files", "files": []}})");
  ASSERT_TRUE(service.Started()) << service.Problem();
  SetServiceAddress(service.Address());
  ASSERT_EQ(Start(), S_OK);
  // Edits as the user makes them, on the host's thread, while the worker
  // searches: the lone occupation ends later, its point is renamed.
  ComPtr<IPropertyObject> point;
  ASSERT_EQ(lone_->get_Object(2, &point, 0), S_OK);
  for (uint32_t i = 1; i <= 50 && run_->IsFinished() != S_OK; ++i) {
    SetTime(lone_.Get(), 7, TGPSTimeNS(kDay + 600 + i * 60, 0));
    ASSERT_EQ(point->set_Value(1, TStoredBinValue::Text("moved " + std::to_string(i)), 0, 0, nullptr), S_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(SUCCEEDED(RunToEnd()));
  EXPECT_EQ(service.Verdict(), "ok");
  EXPECT_TRUE(run_->IsSetUp());
}

TEST_F(AutomaticImportRun, AFailedSearchIsLoggedAndNoProcessingStageIsSetUp) {
  const struct {
    std::string address;
    const char* reason;  // a word of the first line
  } cases[] = {
      // A port nobody listens on: the connection is refused at once.
      {"127.0.0.1:" + std::to_string(ClosedPort()), "127.0.0.1"},
      {"127.0.0.1 :8080", "blanks"},
      {"", "ServiceAddress"},  // no text to read: nothing is asked
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    KVCoCreateLog("Processing", &log_);
    if (run_ != nullptr) run_->Release();
    ASSERT_EQ(TProcessingGroupSession::Create(&run_), S_OK);
    run_->Init(project_.Get(), &index_, true);
    run_->RunOptions().SetUseAutoImport(1);
    if (c.address.empty()) SetUnreadableServiceAddress();
    else SetServiceAddress(c.address);
    const std::set<IPropertyObject*> before = OccupationsNow();
    ASSERT_EQ(Start(), S_OK);
    const HRESULT ended = RunToEnd();
    EXPECT_TRUE(FAILED(ended)) << std::hex << ended;
    EXPECT_FALSE(run_->IsSetUp());
    EXPECT_EQ(OccupationsNow(), before);

    // The reason, then the module's text, then the text of the code.
    const std::vector<TLogLine> lines = LogLines();
    size_t failed = lines.size();
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].text == "Failed import RINEX files from Internet") failed = i;
    ASSERT_LT(failed, lines.size());
    EXPECT_EQ(lines[failed].kind, kLogReport);
    ASSERT_GE(failed, 1u);
    EXPECT_EQ(lines[failed - 1].kind, kLogError);
    EXPECT_NE(lines[failed - 1].text.find(c.reason), std::string::npos) << lines[failed - 1].text;
    ASSERT_LT(failed + 1, lines.size());
    EXPECT_EQ(lines[failed + 1].kind, kLogError) << "the revert names the failure";
    EXPECT_FALSE(lines[failed + 1].text.empty());
    EXPECT_TRUE(LinesStartingWith(kFound).empty());
  }
}

TEST_F(AutomaticImportRun, AFileBeyondTheDownloadLimitsIsNotImported) {
  fs::create_directories(folder_ / "tmp");
  kvshell::SetTempFolder((folder_ / "tmp").string());
  // 1.5 MB against a limit of 1 MB; 75 kB at 8 kB/s (some nine seconds)
  // against a limit of 1 s.
  std::ofstream(folder_ / "served/pub/data/large.05o", std::ios::binary) << std::string(1500000, ' ');
  const struct {
    const char* option;
    const char* file;
    const char* throttle;
    const char* says;  // in the line that explains the failure
  } cases[] = {
      {"DownloadSizeLimit", "large.05o", "0", "larger than 1 MB"},
      {"DownloadTimeLimit", "30400920.05o", "8000", "within 1 s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    TLoopbackProcess ftp({std::string(KV_NET_TEST_SCRIPTS) + "/ftp_test_server.py", (folder_ / "served").string(),
                          "--throttle", c.throttle});
    ASSERT_NE(ftp.Port(), 0) << ftp.Why();
    TLoopbackSoapService service("{\"answer\": {\"kind\": \"files\", \"files\": [" +
                                 FileJson(c.file, ftp.Port(), false) + "]}}");
    ASSERT_TRUE(service.Started()) << service.Problem();
    SetServiceAddress(service.Address());
    SetOption(c.option, 1);
    KVCoCreateLog("Processing", &log_);
    if (run_ != nullptr) run_->Release();
    ASSERT_EQ(TProcessingGroupSession::Create(&run_), S_OK);
    run_->Init(project_.Get(), &index_, true);
    run_->RunOptions().SetUseAutoImport(1);
    const std::set<IPropertyObject*> before = OccupationsNow();

    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Start(), S_OK);
    RunToEnd();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6)) << "the limit ends the download";
    EXPECT_EQ(OccupationsNow(), before);
    bool explained = false;
    for (const TLogLine& line : LogLines())
      explained = explained || (line.kind == kLogError && line.text.find(c.says) != std::string::npos &&
                                line.text.find(c.option) != std::string::npos);
    EXPECT_TRUE(explained) << "no error line names the limit and its setting";
    EXPECT_TRUE(fs::is_empty(folder_ / "tmp")) << "nothing of the download is left";
    SetOption(c.option, 0);
  }
  kvshell::SetTempFolder("");
}

}  // namespace
