// Every failure kvhost prints says why in words a user can act on: the
// storage's and the modules' codes by their text, a file system's error by
// the system's own words, a job written by a newer version as such, never a
// bare code ("Error 0x80030104") nor "Unspecified error".
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tools/kvhost/tests/kvhost_process.h"

namespace {

using kvhost_test::Has;
using kvhost_test::Outcome;
using kvhost_test::Quote;
using kvhost_test::Scratch;
namespace fs = std::filesystem;

// A copy of `job` whose streams `streams` have `value` in their byte `at`,
// as an outside reader writes it (python3-olefile writes a stream of the
// same length in place).
bool CopyWithByte(const std::string& job, const std::string& copy, const std::vector<std::string>& streams, int at,
                  int value) {
  fs::copy_file(job, copy, fs::copy_options::overwrite_existing);
  const std::string script =
      "import olefile, sys\n"
      "f = olefile.OleFileIO(sys.argv[1], write_mode=True)\n"
      "for name in sys.argv[4:]:\n"
      "    b = bytearray(f.openstream(name).read())\n"
      "    b[int(sys.argv[2])] = int(sys.argv[3])\n"
      "    f.write_stream(name, bytes(b))\n"
      "f.close()\n";
  std::string command = "/usr/bin/python3 -c " + Quote(script) + " " + Quote(copy) + " " + std::to_string(at) + " " +
                        std::to_string(value);
  for (const std::string& stream : streams) command += " " + Quote(stream);
  return std::system(command.c_str()) == 0;
}

// kvhost started in a mount namespace of its own where FOLDER is a file
// system that is full: a tmpfs of one page, filled before kvhost starts.
std::string OnAFullFileSystem(const std::string& folder) {
  return "unshare -rm sh -c " +
         Quote("mount -t tmpfs -o size=4k tmpfs " + folder + " && head -c 4096 /dev/zero > " + folder +
               "/filler 2>/dev/null; exec \"$@\"") +
         " sh";
}

bool FullFileSystemsCanBeMade() { return std::system("unshare -rm true > /dev/null 2>&1") == 0; }

// A file-size limit (ulimit -f) far below what a large export writes.
bool WithAFileSizeLimit() {
  const rlimit limit{64 * 1024, 64 * 1024};
  return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

// An exchange file of `count` points with positions on one layer: its KML
// is larger than the export writes at once, so a write fails midway.
std::string PlacedPoints(int count) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<RData status='Updated' Name='many.kvp'>\n"
                    "<Layer status='New' id='2' Name='Control' Color='ff'/>\n";
  for (int i = 0; i < count; ++i)
    xml += "<Point id='" + std::to_string(10 + i) + "' System='WGS84' Name='P" + std::to_string(i) + "' Lat='35." +
           std::to_string(1000 + i) + "' Lon='139." + std::to_string(1000 + i) + "' EllHt='70.0' Layer='Control'/>\n";
  return kvhost_test::AsExchangeFile(xml + "</RData>\n");
}

class KvhostFailureWords : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = std::make_unique<Scratch>();
    ASSERT_TRUE(scratch_->RegisterJobModules());
    ASSERT_TRUE(scratch_->Register("KmlCmd"));
    const Outcome made = scratch_->Run("--quiet project new site.kvp --layer Roads --point A,Roads --point B");
    ASSERT_EQ(made.exit_code, 0) << made.err;
    scratch_->WriteFile("many.xml", PlacedPoints(1500));
    const Outcome many = scratch_->Run("--quiet import --filter Korvel.ExchangeXMLImport many.xml --save many.kvp");
    ASSERT_EQ(many.exit_code, 0) << many.err;
    fs::create_directories(scratch_->Path("full"));
  }
  static void TearDownTestSuite() { scratch_.reset(); }

  static std::unique_ptr<Scratch> scratch_;
};
std::unique_ptr<Scratch> KvhostFailureWords::scratch_;

TEST_F(KvhostFailureWords, EveryFailureSaysWhyInWords) {
  ASSERT_EQ(std::system("/usr/bin/python3 -c 'import olefile' 2>/dev/null"), 0)
      << "python3-olefile (Debian python3-olefile) writes the newer jobs";
  const std::string site = scratch_->Path("site.kvp");
  // The object directory, and the first class stream, of a layout after
  // the two this build reads (byte 4 holds the layout's number).
  ASSERT_TRUE(CopyWithByte(site, scratch_->Path("newer.kvp"), {"Object Classes"}, 4, 3));
  ASSERT_TRUE(CopyWithByte(site, scratch_->Path("newer-class.kvp"), {"Class 1"}, 4, 3));
  // The grid-to-ground record's class and the layer's: their ids differ in
  // their last field only.
  ASSERT_TRUE(CopyWithByte(site, scratch_->Path("newer-classes.kvp"), {"Class 2", "Class 3"}, 4, 3));
  const bool full_disks = FullFileSystemsCanBeMade();

  struct Case {
    std::string args;
    std::vector<std::string> says;
    std::string launcher = "";
    bool (*in_child)() = nullptr;
  };
  const std::string newer = "written in a newer layout than this version of the program reads";
  std::vector<Case> cases = {
      {"project load newer.kvp", {"kvhost: newer.kvp: cannot load the job: The file was " + newer + " (0x80030104)\n"}},
      {"project dump newer-class.kvp",
       {"kvhost: warning: newer-class.kvp: The objects of class KorvelToolsProject "
        "{5E2A9C40-7B13-4D6F-A1C8-3F0E6D2B8101} were " + newer + "; they were not read\n",
        "kvhost: newer-class.kvp: cannot load the job: The file was " + newer + " (0x80030104)\n"}},
      {"project load newer-classes.kvp",
       {"kvhost: warning: newer-classes.kvp: The objects of class HostGridToGround "
        "{4B0C7E20-5A31-4C8D-B6E2-000000000011} were " + newer,
        "kvhost: warning: newer-classes.kvp: The objects of class HostLayer {4B0C7E20-5A31-4C8D-B6E2-00000000003C} "
        "were " + newer}},
      {"project set site.kvp out.kvp --select A --value 9999=12",
       {"Point 'A' refuses 9999=12: the object has no property 9999 (0x80040001)\n"}},
      {"project set site.kvp out.kvp --select A --value 2=abc",
       {"Point 'A' refuses 2=abc: The property cannot be changed (0x8004040F)\n"}},
      {"export --filter Korvel.KmlExport --job many.kvp limited.kml",
       {"kvhost: limited.kml: cannot export: File too large (0xA007001B)\n"}, "", &WithAFileSizeLimit},
  };
  if (full_disks) {
    const std::string full = OnAFullFileSystem(scratch_->Path("full"));
    cases.push_back({"export --filter Korvel.KmlExport --job site.kvp full/map.kml",
                     {"kvhost: full/map.kml: cannot export: There is not enough space on the disk (0x80070070)\n"},
                     full});
    cases.push_back({"export --filter Korvel.KmlExport --job many.kvp full/many.kml",
                     {"kvhost: full/many.kml: cannot export: There is not enough space on the disk (0x80070070)\n"},
                     full});
    cases.push_back({"project save site.kvp full/copy.kvp",
                     {"kvhost: full/copy.kvp: cannot save the job: There is insufficient disk space"}, full});
  }
  for (const Case& c : cases) {
    const Outcome o = scratch_->RunWith({{}, c.in_child, c.launcher}, "--quiet " + c.args);
    EXPECT_EQ(o.exit_code, 2) << c.args << "\n" << o.err;
    // Whatever failed below, kvhost says it: no library's own line.
    std::istringstream lines(o.err);
    for (std::string line; std::getline(lines, line);)
      EXPECT_TRUE(line.rfind("kvhost: ", 0) == 0) << c.args << "\n" << line;
    for (const std::string& part : c.says) EXPECT_TRUE(Has(o.err, part)) << c.args << "\n" << part << "\n" << o.err;
    for (const char* vague : {"Error 0x", "Unspecified error", "amaged"})
      EXPECT_FALSE(Has(o.err, vague)) << c.args << "\n" << o.err;
  }
  if (!full_disks) GTEST_SKIP() << "no user namespace for a full file system of the test's own (unshare -rm)";
}

}  // namespace
