// ReportShow as a user starts it (CTest runs these under xvfb-run): judged
// from outside by its window title (xdotool), an X screenshot of its window
// (ImageMagick's import) against the page's own snapshot, and its print to
// PDF read back by pdftotext.
#include <cairo.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

const bool kEnvironment = [] {
  setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
  return true;
}();

constexpr int kStartMs = 60000;     // a sanitized program starting WebKit
constexpr int kSettleMs = 10000;    // title and picture after the load
constexpr int kBandRows = 60;       // the report's title band, from the top
constexpr double kPixelTolerance = 0.05;
constexpr double kBandTolerance = 0.005;

const char* const kProgramTitle = "Korvel Tools Report Viewer";
const char* const kReportTitle = "Survey Report 0759";

std::string Fixture() { return std::string(KV_VIEWER_TEST_DATA) + "/survey_report.html"; }

std::string Tool(const char* name) {
  gchar* path = g_find_program_in_path(name);
  std::string out = path != nullptr ? path : "";
  g_free(path);
  return out;
}

// Runs a judge; its standard output, none when it failed.
std::optional<std::string> RunJudge(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  gchar* out = nullptr;
  gint status = 0;
  if (!g_spawn_sync(nullptr, args.data(), nullptr, static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL), nullptr, nullptr,
                    &out, nullptr, &status, nullptr))
    return std::nullopt;
  std::string text = out != nullptr ? out : "";
  g_free(out);
  if (!g_spawn_check_wait_status(status, nullptr)) return std::nullopt;
  return text;
}

bool Eventually(const std::function<bool()>& done, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

// ReportShow started with arguments in a folder; its standard output read
// line by line; ended with SIGTERM as a session ends it.
class TViewerRun {
 public:
  // `blocked`: started with SIGTERM and SIGINT blocked, as a program that
  // waits for them in a thread of its own (kvhost) passes them on.
  TViewerRun(const std::vector<std::string>& args, const std::string& folder, bool blocked = false) {
    std::vector<std::string> argv = {KV_REPORTSHOW};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (const std::string& arg : argv) raw.push_back(const_cast<char*>(arg.c_str()));
    raw.push_back(nullptr);
    GError* error = nullptr;
    const GSpawnChildSetupFunc block = [](gpointer) {
      sigset_t stops;
      sigemptyset(&stops);
      sigaddset(&stops, SIGTERM);
      sigaddset(&stops, SIGINT);
      sigprocmask(SIG_BLOCK, &stops, nullptr);
    };
    started_ = g_spawn_async_with_pipes(folder.c_str(), raw.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD,
                                        blocked ? block : nullptr, nullptr, &pid_, nullptr, &out_, nullptr,
                                        &error) != FALSE;
    if (error != nullptr) g_error_free(error);
  }
  ~TViewerRun() {
    if (started_ && !ended_) End();
    if (out_ >= 0) close(out_);
  }
  bool Started() const { return started_; }

  // Waits for a whole line of output.
  bool WaitForLine(const std::string& line, int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (true) {
      for (size_t start = 0, end; (end = output_.find('\n', start)) != std::string::npos; start = end + 1)
        if (output_.compare(start, end - start, line) == 0) return true;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) return false;
      pollfd wait{out_, POLLIN, 0};
      if (poll(&wait, 1, static_cast<int>(left)) <= 0) continue;
      char buffer[512];
      const ssize_t got = read(out_, buffer, sizeof buffer);
      if (got <= 0) return false;  // the program ended
      output_.append(buffer, static_cast<size_t>(got));
    }
  }
  const std::string& Output() const { return output_; }

  // Sends `signal` and waits for the program's end, which its process
  // descriptor says; its exit status, none when it did not end within
  // `timeout_ms` (it is killed then).
  std::optional<int> EndBy(int signal, int timeout_ms) {
    ended_ = true;
    const int process = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    kill(pid_, signal);
    pollfd gone{process, POLLIN, 0};
    const bool ended = process >= 0 && poll(&gone, 1, timeout_ms) == 1;
    if (process >= 0) close(process);
    if (!ended) kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    g_spawn_close_pid(pid_);
    if (!ended) return std::nullopt;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // The program's exit status (a clean exit on SIGTERM is 0).
  int End() {
    ended_ = true;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    g_spawn_close_pid(pid_);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  GPid pid_ = 0;
  int out_ = -1;
  bool started_ = false;
  bool ended_ = false;
  std::string output_;
};

// The X window whose whole title is `title`.
std::string WindowTitled(const std::string& title) {
  gchar* quoted = g_regex_escape_string(title.c_str(), -1);
  const std::optional<std::string> ids = RunJudge({"xdotool", "search", "--name", std::string("^") + quoted + "$"});
  g_free(quoted);
  if (!ids || ids->empty()) return "";
  return ids->substr(0, ids->find('\n'));
}

struct TImage {
  cairo_surface_t* surface = nullptr;
  explicit TImage(const std::string& png) : surface(cairo_image_surface_create_from_png(png.c_str())) {}
  ~TImage() { cairo_surface_destroy(surface); }
  bool Ok() const { return cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS; }
  int Width() const { return cairo_image_surface_get_width(surface); }
  int Height() const { return cairo_image_surface_get_height(surface); }
  // 0xRRGGBB of a pixel (both PNG forms cairo reads keep colour there).
  uint32_t Pixel(int x, int y) const {
    const unsigned char* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    return reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFF;
  }
};

bool Differs(uint32_t a, uint32_t b) {
  for (int shift : {0, 8, 16}) {
    const int da = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (std::abs(da) > kPixelTolerance * 255) return true;
  }
  return false;
}

// Not one colour: more than a twentieth of the pixels differ from the first.
bool NotBlank(const TImage& image) {
  long other = 0;
  const uint32_t first = image.Pixel(0, 0);
  for (int y = 0; y < image.Height(); ++y)
    for (int x = 0; x < image.Width(); ++x) other += Differs(image.Pixel(x, y), first) ? 1 : 0;
  return other * 20 > static_cast<long>(image.Width()) * image.Height();
}

// The snapshot's top band, slid down the screenshot at its left edge: the
// row where at most half a percent of the band's pixels differ, if any.
std::optional<int> FindBand(const TImage& screen, const TImage& snapshot) {
  const int width = std::min(screen.Width(), snapshot.Width());
  const long limit = static_cast<long>(kBandTolerance * width * kBandRows);
  for (int top = 0; top + kBandRows <= screen.Height(); ++top) {
    long differing = 0;
    for (int y = 0; y < kBandRows && differing <= limit; ++y)
      for (int x = 0; x < width && differing <= limit; ++x)
        differing += Differs(screen.Pixel(x, top + y), snapshot.Pixel(x, y)) ? 1 : 0;
    if (differing <= limit) return top;
  }
  return std::nullopt;
}

class ViewerProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* judge : {"xdotool", "import", "pdftotext"})
      ASSERT_FALSE(Tool(judge).empty()) << judge << " is missing (Debian xdotool, imagemagick, poppler-utils)";
    folder_ = fs::temp_directory_path() / ("viewer_program_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

TEST_F(ViewerProgram, ShowsTheReportOnScreenTitledAfterItAndPrintsIt) {
  const std::string snapshot = (folder_ / "page.png").string();
  const std::string pdf = (folder_ / "page.pdf").string();
  const std::string screen = (folder_ / "screen.png").string();
  TViewerRun run({Fixture(), "--snapshot", snapshot, "--print-to", pdf}, folder_.string());
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(run.WaitForLine("loaded", kStartMs)) << run.Output();
  ASSERT_TRUE(run.WaitForLine("snapshot saved", kStartMs)) << run.Output();

  std::string window;
  EXPECT_TRUE(Eventually([&] { return !(window = WindowTitled(std::string(kReportTitle) + " - " + kProgramTitle)).empty(); },
                         kSettleMs));
  ASSERT_FALSE(window.empty()) << "no window titled after the report";

  const TImage page(snapshot);
  ASSERT_TRUE(page.Ok());
  ASSERT_GE(page.Height(), kBandRows);
  std::optional<int> band;
  bool not_blank = false;
  // The window draws on its own time: looked at again until it shows.
  Eventually(
      [&] {
        if (!RunJudge({"import", "-window", window, screen})) return false;
        const TImage shot(screen);
        if (!shot.Ok()) return false;
        not_blank = NotBlank(shot);
        band = FindBand(shot, page);
        return not_blank && band.has_value();
      },
      kSettleMs);
  EXPECT_TRUE(not_blank);
  ASSERT_TRUE(band.has_value()) << "the report's title band is not on screen";
  EXPECT_GT(*band, 0) << "the menu and toolbar are above the page";

  ASSERT_TRUE(run.WaitForLine("printed", kStartMs)) << run.Output();
  const std::optional<std::string> text = RunJudge({"pdftotext", pdf, "-"});
  ASSERT_TRUE(text.has_value());
  EXPECT_NE(text->find(kReportTitle), std::string::npos) << *text;
  EXPECT_NE(text->find("STN1"), std::string::npos) << *text;
  EXPECT_EQ(run.End(), 0);
}

TEST_F(ViewerProgram, ARelativeNameNoNameOrAMissingFileStillShowTheViewer) {
  fs::copy_file(Fixture(), folder_ / "report.html");
  struct Case {
    std::vector<std::string> args;
    std::string title;
    bool open_about;  // Help > About by keys, and end the program while it shows
  } cases[] = {
      {{"report.html"}, std::string(kReportTitle) + " - " + kProgramTitle, true},
      {{}, kProgramTitle, false},
      {{(folder_ / "missing.html").string()}, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "no file" : c.args.front());
    TViewerRun run(c.args, folder_.string());
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitForLine("loaded", kStartMs)) << run.Output();
    if (!c.title.empty()) {
      std::string window;
      EXPECT_TRUE(Eventually([&] { return !(window = WindowTitled(c.title)).empty(); }, kSettleMs)) << c.title;
      if (c.open_about && !window.empty()) {
        // The menu opens on its own time: asked again until the box shows.
        EXPECT_TRUE(Eventually(
            [&] {
              RunJudge({"xdotool", "key", "--window", window, "alt+h"});
              std::this_thread::sleep_for(std::chrono::milliseconds(300));
              RunJudge({"xdotool", "key", "--window", window, "Return"});
              return Eventually([] { return !WindowTitled("About Korvel Tools Report Viewer").empty(); }, 2000);
            },
            kSettleMs));
      }
    } else {
      // The browser's error page names the file; the program's title stays.
      const std::optional<std::string> ids = RunJudge({"xdotool", "search", "--name", kProgramTitle});
      EXPECT_TRUE(ids.has_value() && !ids->empty());
    }
    EXPECT_EQ(run.End(), 0);
  }
}

// A program that started it with SIGTERM and SIGINT blocked (a parent
// that waits for them in a thread of its own passes that on) still ends it
// by either, as any GTK program ends: its loop quits, its window closes.
TEST_F(ViewerProgram, EndsAtSIGTERMOrSIGINTThoughStartedWithThemBlocked) {
  fs::copy_file(Fixture(), folder_ / "report.html");
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
    TViewerRun run({"report.html"}, folder_.string(), true);
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitForLine("loaded", kStartMs)) << run.Output();
    EXPECT_EQ(run.EndBy(signal, kStartMs), std::optional<int>(0)) << "it did not end at the signal";
  }
}

}  // namespace
