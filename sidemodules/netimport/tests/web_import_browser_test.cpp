// The web import in a real browser (CTest runs this suite under xvfb-run):
// a loopback service records the posted descriptor (xmllint reads it) and
// answers a page that reports what the module tells it, then hands back an
// http and an ftp address of exchange-XML files and a local file; after
// "all files done" the job holds the two files' points and nothing else.
// Pages of another origin (another loopback port), in a frame and after a
// link, reach nothing; a slow download is named in the log without its
// password and stops at once when the batch is cancelled.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/com/loader.h"
#include "platform/com/registry.h"
#include "platform/host/host_environment.h"
#include "platform/net/tests/loopback_process.h"
#include "platform/shell/temp_files.h"
#include "platform/ui/dispatcher.h"
#include "platform/webview/web_view.h"
#include "sidemodules/netimport/client_descriptor.h"
#include "sidemodules/netimport/net_import_page.h"
#include "sidemodules/netimport/tests/net_import_fixture.h"

namespace netimport::testing {
namespace {

namespace fs = std::filesystem;

// Loopback only: containers cannot run the browser's sandbox, and proxies
// must not take loopback requests.
const bool kEnvironment = [] {
  setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
  setenv("no_proxy", "*", 1);
  return true;
}();

constexpr int kWaitMs = 60000;

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// Runs a program and answers its standard output; the exit status goes to
// `status`.
std::string Output(const std::vector<std::string>& argv, int* status) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_fds[1], 1);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(pipe_fds[1]);
  std::string out;
  char buffer[512];
  ssize_t n;
  while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  close(pipe_fds[0]);
  waitpid(pid, status, 0);
  return out;
}

std::string Job() {
  return R"(<objects>
  <obj class="Project" h="1"><p id="1">/jobs/site.kvp</p></obj>
  <obj class="Point" h="3"><p id="1">P1</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="4"><p id="1">P2</p><ref id="50" h="1"/></obj>
  <obj class="GpsOccupation" h="6"><ref id="2" h="3"/><p id="6">)" +
         TimeHex(999000) + R"(</p><p id="7">)" + TimeHex(1010000) + R"(</p><ref id="50" h="1"/></obj>
</objects>
)";
}

class WebImportInBrowser : public NetImportTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kvweb::OpenDisplay()) << "no display: this suite runs under xvfb-run";
    for (const char* judge : {"/usr/bin/xmllint", "/usr/bin/python3"})
      ASSERT_EQ(access(judge, X_OK), 0) << judge << " is needed (Debian libxml2-utils, python3)";
    SetPageHostFactoryForTests(nullptr);  // the real browser
    // The exchange-XML import filter comes with its module, as it does in
    // the application.
    ASSERT_EQ(kv::RegisterComModule(KV_VUMODATA_MODULE), S_OK) << kv::LastLoaderError();
    out_ = user_dir_ / "service";
    fs::create_directories(out_);
    fs::create_directories(user_dir_ / "tmp");
    kvshell::SetTempFolder((user_dir_ / "tmp").string());
  }
  void TearDown() override { kvshell::SetTempFolder(""); }

  // Pumps the browser's loop and the platform's message queue (the host's
  // session runner) together, as the host's loop does.
  static bool PumpBoth(const std::function<bool()>& done, int timeout_ms) {
    return kvui::PumpUntil(
        [&] {
          kvweb::PumpPending();
          return done();
        },
        static_cast<uint32_t>(timeout_ms));
  }

  // The loopback service (`more`: its options, such as the page it answers
  // with); then the job, with the service's address as the option.
  std::unique_ptr<TLoopbackProcess> ServeAndLoad(std::vector<std::string> more = {}) {
    std::vector<std::string> args{std::string(KV_NETIMPORT_TEST_DIR) + "/web_import_service.py",
                                  std::string(KV_NETIMPORT_TEST_DIR) + "/data", out_.string()};
    args.insert(args.end(), more.begin(), more.end());
    auto service = std::make_unique<TLoopbackProcess>(args);
    if (service->Port() == 0) return service;
    Load(Job());
    Place(3, 35.5, 139.25, 10);
    SetServiceAddress("127.0.0.1:" + std::to_string(service->Port()));
    return service;
  }

  // True once a file under the temporary folder holds bytes: a download
  // is under way.
  bool BytesArriving() const {
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(user_dir_ / "tmp", ignored))
      if (entry.is_regular_file(ignored) && entry.file_size(ignored) > 0) return true;
    return false;
  }
  bool HasReport(const std::string& line) const {
    return Read(out_ / "reports.txt").find(line + "\n") != std::string::npos;
  }

  fs::path out_;
};

TEST_F(WebImportInBrowser, PostsTheDescriptorTellsThePageAndImportsTheFilesItHandsBack) {
  const auto service = ServeAndLoad();
  ASSERT_NE(service->Port(), 0) << service->Why();
  const std::vector<std::string> before = PointNames();

  ComPtr<IUnknown> view;
  ASSERT_EQ(Execute({3, 4}, 1, &view), S_OK);
  ASSERT_NE(ViewOf(view.Get()), nullptr);
  ASSERT_TRUE(PumpBoth([&] { return Read(out_ / "reports.txt").find("done yes") != std::string::npos; }, kWaitMs))
      << "the page never reported; reports so far: " << Read(out_ / "reports.txt");
  ASSERT_TRUE(PumpBoth(
      [&] {
        const auto names = PointNames();
        return std::count(names.begin(), names.end(), "WEB-1") == 1 &&
               std::count(names.begin(), names.end(), "FTP-1") == 1 &&
               THostEnvironment::From(env_.Get())->Runner().RunningCount() == 0;
      },
      kWaitMs))
      << "the job did not gain the files' points";

  // What the service got, read by xmllint.
  int status = -1;
  Output({"/usr/bin/xmllint", "--noout", (out_ / "post.xml").string()}, &status);
  EXPECT_EQ(status, 0) << Read(out_ / "post.xml");
  std::string descriptor;
  ASSERT_EQ(BuildDescriptor(OptionsFilePath(), &descriptor), S_OK);
  EXPECT_EQ(Read(out_ / "post.xml"), descriptor);
  for (const auto& [path, value] : std::vector<std::pair<std::string, std::string>>{
           {"string(/xml/@version)", "1.0"},
           {"string(/xml/client/language)", "1033"},
           {"string(/xml/client/version)", GetClientVersionText()},
           {"string(/xml/client/debug)", "0"}}) {
    EXPECT_EQ(Output({"/usr/bin/xmllint", "--xpath", path, (out_ / "post.xml").string()}, &status), value + "\n") << path;
  }

  // What the page was told: the occupation's span and the two points, the
  // second without a position.
  const std::string reports = Read(out_ / "reports.txt");
  EXPECT_NE(reports.find("times 1980-1-17 13:30:0/1980-1-17 16:33:20\n"), std::string::npos) << reports;
  EXPECT_NE(reports.find(R"(points [[35.5,null],[139.25,null],["P1",null]])"), std::string::npos) << reports;

  // The two files' points, nothing of the local file (refused with the
  // error box), and one batch.
  std::vector<std::string> after = PointNames();
  EXPECT_EQ(after.size(), before.size() + 2);
  EXPECT_EQ(ErrorBoxes(), 1) << "file:///etc/passwd is refused";
  const std::vector<std::string> lines = LogLines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "53:"), 1);
  EXPECT_TRUE(fs::is_empty(user_dir_ / "tmp")) << "the downloads' folders go with their imports";
  ViewOf(view.Get())->Close();
}

TEST_F(WebImportInBrowser, PagesOfAnotherOriginFindNoExternalObject) {
  const auto service = ServeAndLoad({"--page", "foreign_link_page.html"});
  ASSERT_NE(service->Port(), 0) << service->Why();
  const std::vector<std::string> before = PointNames();

  ComPtr<IUnknown> view;
  ASSERT_EQ(Execute({3, 4}, 1, &view), S_OK);
  ASSERT_NE(ViewOf(view.Get()), nullptr);
  // The other site in a frame of the service's page, then in the view
  // itself after the page followed a link to it.
  ASSERT_TRUE(PumpBoth([&] { return HasReport("done-frame yes") && HasReport("done-top yes"); }, kWaitMs))
      << "the other site's page never reported; reports so far: " << Read(out_ / "reports.txt");
  PumpBoth([] { return false; }, 500);  // a call it made would have arrived by now

  for (const char* line : {"external-frame undefined", "handler-frame undefined", "external-top undefined",
                           "handler-top undefined"})
    EXPECT_TRUE(HasReport(line)) << line << "; reports: " << Read(out_ / "reports.txt");
  EXPECT_FALSE(ViewOf(view.Get())->Element()->HasPendingGroup());
  EXPECT_EQ(THostEnvironment::From(env_.Get())->Runner().RunningCount(), 0u);
  EXPECT_EQ(PointNames(), before) << "nothing the other site handed back was imported";
  EXPECT_EQ(ErrorBoxes(), 0);
  ViewOf(view.Get())->Close();
}

TEST_F(WebImportInBrowser, AFileIsLoggedWithoutItsPasswordBeforeItsFetchWhichACancelStopsAtOnce) {
  const fs::path served = user_dir_ / "served";
  fs::create_directories(served);
  // 400 kB at 40 kB/s: about ten seconds of download.
  std::ofstream(served / "large.xml", std::ios::binary) << std::string(400000, 'x');
  TLoopbackProcess ftp({std::string(KV_NET_TEST_SCRIPTS) + "/ftp_test_server.py", served.string(), "--user",
                        "surveyor", "s3cret", "--throttle", "40000"});
  ASSERT_NE(ftp.Port(), 0) << ftp.Why();
  const std::string place = "127.0.0.1:" + std::to_string(ftp.Port()) + "/large.xml";
  const auto service = ServeAndLoad({"--page", "slow_file_page.html", "--set", "FILE=ftp://surveyor:s3cret@" + place});
  ASSERT_NE(service->Port(), 0) << service->Why();
  const std::vector<std::string> before = PointNames();
  TSessionRunner& runner = THostEnvironment::From(env_.Get())->Runner();

  ComPtr<IUnknown> view;
  ASSERT_EQ(Execute({3, 4}, 1, &view), S_OK);
  ASSERT_TRUE(PumpBoth([&] { return HasReport("done yes") && runner.RunningCount() == 1 && BytesArriving(); },
                       kWaitMs))
      << "the download never began; reports: " << Read(out_ / "reports.txt");

  // While the file is still coming, the log names it, without the password.
  std::vector<std::string> lines = LogLines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "1:File to import: ftp://surveyor@" + place), 1);

  const std::vector<ComPtr<IEngineSession>> running = runner.RunningSessions();
  ASSERT_EQ(running.size(), 1u);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(runner.Cancel(running[0].Get()), S_OK);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::seconds(1))
      << "the cancel waited " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";

  EXPECT_EQ(runner.RunningCount(), 0u);
  EXPECT_EQ(PointNames(), before);
  EXPECT_TRUE(fs::is_empty(user_dir_ / "tmp")) << "a stopped download leaves no file";
  for (const std::string& line : LogLines()) EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
  ViewOf(view.Get())->Close();
}

}  // namespace
}  // namespace netimport::testing
