// The host's RINEX import and raw-data export filters driven as their
// callers drive them: kvhost's import makes a file object and runs the
// import session; the processing run finds the export filter by class id,
// names the file in an options object and runs one export session per file
// group. RTKLIB's tools judge the exported files from outside.
#include <chrono>
#include <algorithm>
#include <cstring>
#include <sstream>
#include <thread>

#include "platform/com/loader.h"
#include "platform/framework/commands/korvel_categories.h"
#include "platform/framework/commands/prop_storage.h"
#include "platform/framework/log_stream.h"
#include "platform/gnssraw/raw_data_interfaces.h"
#include "platform/gnssraw/raw_epoch_record.h"
#include "platform/gnssraw/split.h"
#include "platform/objcore/gps_time_ms.h"
#include "platform/gnssraw/satellite_epoch_flags.h"
#include "platform/gnssraw/tests/gnss_test_support.h"
#include "platform/host/common_object_filter.h"
#include "platform/host/host_environment.h"
#include "platform/host/filters/host_filter_classes.h"
#include "platform/host/filters/raw_data_export_filter.h"
#include "platform/host/filters/rinex_import_filter.h"
#include "platform/host/objects/host_raw_data.h"
#include "platform/host/objects/tests/host_test_support.h"

namespace {

namespace gr = kv::gnssraw;
namespace fs = std::filesystem;
using gr::testing::ReadFile;
using gr::testing::RequireTool;
using gr::testing::RunTool;
using gr::testing::SamplePath;
using gr::testing::TemporaryFolder;

// The relation under which the tests list the job's members; each get_Members call in this file
// passes it.
constexpr int32_t kOwner = 50;

// Drives a session through its whole life on the calling thread: start, wait, ask for the outcome,
// end. A failure of the work is returned ahead of whatever ending the session gives.
HRESULT RunToEnd(IEngineSession* session, IUnknown* environment, TLogSection* written = nullptr) {
  ComPtr<ILogStream> log;
  KVCoCreateLog("Filter", &log);
  HRESULT hr = session->StartSession(environment, log.Get());
  // A session that did not start is not ended either, and `written` is left as it was.
  if (hr != S_OK) return hr;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Polls every two milliseconds for up to 30 seconds, so a session that hangs makes the test go
  // on rather than block it for good.
  while (session->IsFinished() != S_OK && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  uint8_t percent = 0;
  // The HRESULT of the progress call carries the outcome of the work; the percentage itself is not
  // used.
  hr = session->GetProgressState(&percent);
  // Called after a failure too, with the flag saying whether the work succeeded. The import's
  // commit belongs to the host's thread, which in these tests is this one.
  const HRESULT ended = session->EndSession(SUCCEEDED(hr));
  // Read after EndSession, so that what the ending writes is in the section as well.
  if (written != nullptr) KVCoGetLogSection(log.Get(), written);
  return FAILED(hr) ? hr : ended;
}

// Searches this section's lines, then the sections below it by recursion, and stops at the first
// match.
bool LogHas(const TLogSection& section, const std::string& words) {
  for (const TLogLine& line : section.lines)
    if (line.text.find(words) != std::string::npos) return true;
  return std::any_of(section.sections.begin(), section.sections.end(),
                     [&](const TLogSection& below) { return LogHas(below, words); });
}

// One job and the steps around it: ImportFile fills the job, Occupation picks a member by name,
// and Export writes that member to a file. They share `job`, so a test that replaces it starts
// over with an empty one.
struct RawDataFiltersTest : HostModelTest {
  ComPtr<IPropertyObject> job = New(CLSID_HostJob);

  TLogSection import_log;  // what the last import wrote

  // `navigation_files`: the run's "NavigationFiles" text, when given.
  HRESULT ImportFile(const fs::path& path, const char* navigation_files = nullptr) {
    ComPtr<IPropStorage> storage;
    // Without navigation text no storage is made, and the session is created with a null one. The
    // filter then looks for navigation files beside the observation file.
    if (navigation_files != nullptr) {
      EXPECT_EQ(KVCoCreatePropStorage(&storage), S_OK);
      EXPECT_EQ(storage->WriteValue(kNavigationFilesParameter, Text(navigation_files)), S_OK);
    }
    ComPtr<IImportFilter> filter;
    EXPECT_EQ(CoCreateInstance(CLSID_HostRinexImport, nullptr, CLSCTX_INPROC_SERVER, IID_OF(IImportFilter),
                               filter.AsVoidOut()),
              S_OK);
    if (!filter) return E_NOINTERFACE;
    // The path travels as property 4 of a file object, the same index that Export uses for its
    // options.
    auto file = New(CLSID_HostFileObject);
    file->set_Value(4, Text(path.c_str()), 0, 0, nullptr);
    ComPtr<IPropertyObjectSet> target;
    KVCoCreatePropertyObjectSet(nullptr, &target);
    // The target is a set holding the job alone, so the job is where the imported objects are
    // expected.
    target->insert(job.Get(), 0, nullptr, -1);
    ComPtr<IEngineSession> session;
    HRESULT hr = filter->CreateImportSession(file.Get(), target.Get(), env.Get(), 0, storage.Get(), &session);
    // The session runs only if it could be created. When creation fails, import_log still holds
    // the text of the import before it.
    if (SUCCEEDED(hr)) hr = RunToEnd(session.Get(), env.Get(), &import_log);
    // Done after a failed import too, so members that were added in spite of the failure are
    // handed to the fixture.
    AdoptMembers();
    return hr;
  }
  void AdoptMembers() {
    ComPtr<IPropertyObjectSet> members;
    // A null class id lists members of every class, not just occupations. After a second import
    // into the same job the first file's members come round again.
    job->get_Members(kOwner, nullptr, &members);
    for (uint32_t i = 0; members && i < members->count(); ++i) {
      ComPtr<IPropertyObject> m;
      members->get_at(i, &m);
      fixture.Adopt(m.Get());
      if (auto antenna = ObjectAt(m.Get(), 3)) fixture.Adopt(antenna.Get());
    }
  }
  // Finds an occupation by property 1, which holds the observation file's name after an import.
  // The first match wins, and an empty pointer means there is none, so check the result before
  // using it.
  ComPtr<IPropertyObject> Occupation(const char* name) {
    ComPtr<IPropertyObjectSet> members;
    job->get_Members(kOwner, &CLSID_HostGpsOccupation, &members);
    for (uint32_t i = 0; members && i < members->count(); ++i) {
      ComPtr<IPropertyObject> m;
      members->get_at(i, &m);
      if (TextAt(m.Get(), 1) == name) return m;
    }
    return {};
  }
  // What the occupation serves as its raw data; 0 when it serves none.
  static uint32_t EpochCount(IPropertyObject* occupation) {
    ComPtr<IRawEpochSource> raw;
    uint32_t count = 0;
    if (occupation->QueryInterface(IID_OF(IRawEpochSource), raw.AsVoidOut()) == S_OK) raw->GetEpochCount(&count);
    return count;
  }
  // As the processing run asks: the filter found by class id, options with
  // the file (4) and 45 = 1, an object filter passing the group.
  HRESULT Export(IPropertyObject* occupation, const std::string& path, uint8_t code_only = 0) {
    ComPtr<ILogStream> log;
    KVCoCreateLog("Host", &log);
    ComPtr<IUnknown> host, found;
    // This environment serves to find the filter by class id; the session itself is created and
    // run with the fixture's `env`.
    EXPECT_EQ(KVCoCreateHostEnvironment(log.Get(), nullptr, &host), S_OK);
    EXPECT_EQ(KVCoFindObject(host.Get(), CLSID_HostRawDataExport, &found), S_OK);
    ComPtr<IExportFilter> filter = found ? found.As<IExportFilter>() : ComPtr<IExportFilter>();
    if (!filter) return E_NOINTERFACE;
    auto options = New(CLSID_HostRawExportOptions);
    options->set_Value(4, Text(path.c_str()), 0, 0, nullptr);
    options->set_Value(45, Of(kBinUnsigned, uint8_t{1}), 0, 0, nullptr);
    options->set_Value(46, Of(kBinUnsigned, code_only), 0, 0, nullptr);
    // The source is the whole job, and the object filter built from `group` narrows it to the one
    // occupation. An export that ignored the filter would therefore write the job's other
    // occupations too.
    ComPtr<IPropertyObjectSet> group, source;
    KVCoCreatePropertyObjectSet(nullptr, &group);
    group->insert(occupation, 0, nullptr, -1);
    KVCoCreatePropertyObjectSet(nullptr, &source);
    source->insert(job.Get(), 0, nullptr, -1);
    ComPtr<IObjectFilter> passes;
    EXPECT_EQ(KVCoCreateCommonObjectFilter(&passes, group.Get(), true, true, false, nullptr), S_OK);
    ComPtr<IEngineSession> session;
    HRESULT hr = filter->CreateExportSession(options.Get(), source.Get(), passes.Get(), env.Get(), 0, nullptr, &session);
    if (SUCCEEDED(hr)) hr = RunToEnd(session.Get(), env.Get());
    return hr;
  }
};

TEST_F(RawDataFiltersTest, TheImportFilterIsKnownByItsProgIdAndReadsTheFileWithItsNavigationFile) {
  // The name with its version and the name without it lead to the same class, and a name that is
  // not registered gives an empty class id.
  ASSERT_EQ(HostFilterClassOfProgID("Korvel.RinexImport.1"), CLSID_HostRinexImport);
  ASSERT_EQ(HostFilterClassOfProgID("Korvel.RinexImport"), CLSID_HostRinexImport);
  ASSERT_EQ(HostFilterClassOfProgID("Korvel.RawDataExport.1"), CLSID_HostRawDataExport);
  EXPECT_FALSE(HostFilterClassOfProgID("Korvel.Other.1"));
  ComPtr<IKorvelToolsClassCategory> categories;
  ASSERT_EQ(CoCreateInstance(CLSID_HostRinexImport, nullptr, CLSCTX_INPROC_SERVER, IID_OF(IKorvelToolsClassCategory),
                             categories.AsVoidOut()),
            S_OK);
  EXPECT_EQ(categories->IsOfCategory(CATID_KorvelImportFilter), S_OK);
  // Not being of a category is an answer and not an error, hence S_FALSE where a failure code
  // might be expected.
  EXPECT_EQ(categories->IsOfCategory(CATID_KorvelExportFilter), S_FALSE);

  ASSERT_EQ(ImportFile(SamplePath("07590920.05o")), S_OK);
  ASSERT_EQ(ImportFile(SamplePath("30400920.05o")), S_OK);
  auto base = Occupation("07590920.05o"), rover = Occupation("30400920.05o");
  ASSERT_TRUE(base && rover);
  // Property 51 of the occupation is the raw-data record, and the size of the record's property 4
  // is the number of navigation files kept. The run named none, so the one counted was found
  // beside the observation file.
  auto record = ObjectAt(base.Get(), 51);
  ASSERT_TRUE(record);
  uint32_t navigation = 0;
  record->get_ValueDims(4, &navigation);
  EXPECT_EQ(navigation, 1u);
  EXPECT_EQ(EpochCount(rover.Get()), 120u);
  // Each file was one undo step of its own context.
  EXPECT_EQ(Manager()->GetStepCount(false), 2u);
}

TEST_F(RawDataFiltersTest, AFileThatCannotBeReadFailsTheImportAndAddsNothing) {
  TemporaryFolder folder;
  // Two different failures: a file that does not exist, and one that opens but does not parse.
  EXPECT_TRUE(FAILED(ImportFile(folder.Path() / "missing.05o")));
  gr::testing::WriteFile(folder.Path() / "broken.05o", "not a RINEX file\n");
  EXPECT_TRUE(FAILED(ImportFile(folder.Path() / "broken.05o")));
  ComPtr<IPropertyObjectSet> members;
  job->get_Members(kOwner, nullptr, &members);
  // A null set and an empty one both count as nothing added.
  EXPECT_EQ(members ? members->count() : 0u, 0u);
}

// The observation file alone in a folder of its own, its navigation files
// elsewhere: the run names them, by absolute path or relative to the
// observation file's folder.
TEST_F(RawDataFiltersTest, TheNavigationFilesNamedInTheRunAreReadFromWhereverTheyLie) {
  TemporaryFolder folder;
  // Copied without its navigation file, so a search beside the observation file finds nothing and
  // the navigation kept must come from the names in the run.
  fs::copy_file(SamplePath("30400920.05o"), folder.Path() / "30400920.05o");
  fs::create_directory(folder.Path() / "nav");
  fs::copy_file(SamplePath("30400920.05n"), folder.Path() / "nav" / "30400920.05n");
  // An absolute path to a file outside the temporary folder, to be mixed with a relative one in
  // the third case.
  const std::string other = SamplePath("07590920.05n").string();
  const struct {
    std::string named;
    std::vector<std::string> kept;
  } cases[] = {
      {SamplePath("30400920.05n").string(), {"30400920.05n"}},
      {"nav/30400920.05n", {"30400920.05n"}},
      {"nav/30400920.05n;" + other + ";", {"30400920.05n", "07590920.05n"}},
      // Names nothing: the files beside it, of which this folder has none.
      {";", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named);
    // A new job for each case; otherwise Occupation would return the occupation of the first case,
    // since the four imports share one file name.
    job = New(CLSID_HostJob);
    ASSERT_EQ(ImportFile(folder.Path() / "30400920.05o", c.named.c_str()), S_OK);
    auto rover = Occupation("30400920.05o");
    ASSERT_TRUE(rover);
    gr::RinexSource kept;
    // Reads back the source stored with the occupation, which shows what was kept and not merely
    // what was opened.
    ASSERT_TRUE(ReadRinexSource(ObjectAt(rover.Get(), 51).Get(), &kept));
    std::vector<std::string> names;
    for (const auto& nav : kept.navigation) names.push_back(nav.name);
    // Compares the order too. "nav/30400920.05n;" followed by the other path and a last ';' splits
    // into three pieces; the empty third is skipped and the first two are kept in the order given,
    // under their file names without folders.
    EXPECT_EQ(names, c.kept);
    if (!names.empty()) EXPECT_EQ(kept.navigation[0].text, ReadFile(SamplePath("30400920.05n")));
    for (const auto& name : c.kept) EXPECT_TRUE(LogHas(import_log, "Navigation file " + name)) << name;
    // The epochs come from the observation file alone, so the count is 120 even in the case that
    // keeps no navigation.
    EXPECT_EQ(EpochCount(rover.Get()), 120u);
  }
}

// A named file is never dropped for the files beside the observation file.
TEST_F(RawDataFiltersTest, ANamedNavigationFileThatCannotBeReadFailsTheImportNamingIt) {
  TemporaryFolder folder;
  // A folder with a navigation file's name: the path exists, so a check for existence alone would
  // let it through.
  fs::create_directory(folder.Path() / "folder.05n");
  for (const char* named : {"missing.05n", "folder.05n"}) {
    SCOPED_TRACE(named);
    // The observation file is read from the sample folder, which has navigation files of its own.
    // A fall back to those would make the import succeed and this line fail.
    EXPECT_TRUE(FAILED(ImportFile(SamplePath("30400920.05o"), (folder.Path() / named).c_str())));
    EXPECT_TRUE(LogHas(import_log, (folder.Path() / named).string() + ": the file cannot be read"));
  }
  ComPtr<IPropertyObjectSet> members;
  job->get_Members(kOwner, nullptr, &members);
  EXPECT_EQ(members ? members->count() : 0u, 0u);
}

TEST_F(RawDataFiltersTest, TheExportWritesTheGroupAndItsNavigationThroughTemporaryNames) {
  ASSERT_EQ(ImportFile(SamplePath("07590920.05o")), S_OK);
  auto base = Occupation("07590920.05o");
  ASSERT_TRUE(base);
  TemporaryFolder folder;
  const std::string path = (folder.Path() / "1.rxd").string();
  ASSERT_EQ(Export(base.Get(), path), S_OK);
  std::vector<std::string> names;
  // Lists everything in the folder, so a leftover temporary file would appear as an extra name.
  // Sorting is needed because directory iteration has no fixed order.
  for (const auto& entry : fs::directory_iterator(folder.Path())) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"1.nav", "1.rxd"})) << "nothing temporary is left";
  const std::string text = ReadFile(path);
  EXPECT_NE(text.find("0759"), std::string::npos);
  // The header's antenna delta is the occupation's mark to L1 phase centre.
  double n = 0, e = 0, u = 0;
  int32_t kind = 0;
  ComPtr<IAntennaOffsets> offsets;
  ASSERT_EQ(base->QueryInterface(IID_OF(IAntennaOffsets), offsets.AsVoidOut()), S_OK);
  ASSERT_EQ(offsets->GetOffset(&n, &e, &u, &kind), S_OK);
  const auto exported = gr::testing::MustRead({{"1.rxd", text}, {}});
  ASSERT_TRUE(exported);
  // The header stores the delta as height, east, north, while GetOffset gives north, east, up, so
  // the indexes run the other way. The header has four decimals, and rounding to them moves a
  // value by at most 0.00005.
  EXPECT_NEAR(exported->header.antennaDeltaHEN[0], u, 5e-5);
  EXPECT_NEAR(exported->header.antennaDeltaHEN[1], e, 5e-5);
  EXPECT_NEAR(exported->header.antennaDeltaHEN[2], n, 5e-5);
  EXPECT_EQ(exported->epochs.size(), 120u);

  // A disabled satellite in the first epoch is left out of that epoch only.
  const auto original = gr::testing::MustRead({gr::testing::Sample("07590920.05o"), {}});
  const uint8_t code = original->satellites[original->epochs[0].firstSatellite].code;
  // The flags form one flat array indexed by epoch and satellite code together; 120 is the number
  // of epochs in the file.
  const auto flag_index = static_cast<int32_t>(gr::SatelliteEpochIndex(0, code, 120));
  auto* host_object = static_cast<THostObject*>(base->GetMapObject());
  // The array must reach the index before the value is set there, and a last index of 7 needs a
  // size of 8, hence the + 1.
  ASSERT_EQ(host_object->SetValueDims(101, static_cast<uint32_t>(flag_index) + 1, 0, nullptr), S_OK);
  ASSERT_EQ(base->set_Value(101, Of(kBinUnsigned, uint8_t{1}), flag_index, 0, nullptr), S_OK);
  uint32_t flags = 0;
  base->get_ValueDims(101, &flags);
  // Confirms that the flag is really stored; without this, a lost write would look like an export
  // that ignores flags.
  ASSERT_GT(flags, static_cast<uint32_t>(flag_index));
  // Writes to the same path again, so this also covers replacing an existing export.
  ASSERT_EQ(Export(base.Get(), path), S_OK);
  const auto thinned = gr::testing::MustRead({{"1.rxd", ReadFile(path)}, {}});
  ASSERT_TRUE(thinned);
  // One satellite fewer in epoch 0 and the same number in epoch 1: the flag acts on its own epoch,
  // not on the satellite throughout the file.
  EXPECT_EQ(thinned->epochs[0].satelliteCount + 1, original->epochs[0].satelliteCount);
  EXPECT_EQ(thinned->epochs[1].satelliteCount, original->epochs[1].satelliteCount);

  // Without a writable folder the session fails and leaves nothing.
  EXPECT_TRUE(FAILED(Export(base.Get(), (folder.Path() / "no-such-folder" / "2.rxd").string())));
}

// convbin rewrites the original and the export to RINEX 3.04 with the same
// bodies; rnx2rtkp solves the exported pair as it solves the originals.
TEST_F(RawDataFiltersTest, RtklibReadsTheExportedPairAsTheOriginals) {
  const std::string convbin = RequireTool("convbin"), rnx2rtkp = RequireTool("rnx2rtkp");
  // A tool that is not found fails the test here, before the imports.
  ASSERT_FALSE(convbin.empty() || rnx2rtkp.empty());
  ASSERT_EQ(ImportFile(SamplePath("07590920.05o")), S_OK);
  ASSERT_EQ(ImportFile(SamplePath("30400920.05o")), S_OK);
  TemporaryFolder folder;
  const fs::path& dir = folder.Path();
  ASSERT_EQ(Export(Occupation("07590920.05o").Get(), (dir / "1.rxd").string()), S_OK);
  ASSERT_EQ(Export(Occupation("30400920.05o").Get(), (dir / "2.rxd").string()), S_OK);
  const auto log = dir / "tools.log";
  for (auto [original, exported] : {std::pair{"07590920.05o", "1"}, {"30400920.05o", "2"}}) {
    SCOPED_TRACE(original);
    fs::copy_file(SamplePath(original), dir / original);
    // Both tools tell observation files by their extension only.
    fs::create_symlink(dir / (std::string(exported) + ".rxd"), dir / (std::string(exported) + ".obs"));
    for (const std::string& name : {std::string(original), std::string(exported) + ".obs"})
      ASSERT_EQ(RunTool({convbin, "-r", "rinex", "-v", "3.04", "-o", name + ".304", name}, dir, log), 0)
          << ReadFile(log);
    // Only the bodies are compared, because a header may name the program, the run and the input,
    // which differ between the two files.
    const std::string expected = gr::testing::BodyAfterHeader(ReadFile(dir / (std::string(original) + ".304")));
    // Each epoch line starts with '>', so at least 120 epochs are required. Without this check two
    // empty bodies would pass as equal.
    EXPECT_GT(std::count(expected.begin(), expected.end(), '>'), 119);
    EXPECT_TRUE(expected == gr::testing::BodyAfterHeader(ReadFile(dir / (std::string(exported) + ".obs.304"))));
  }
  fs::copy_file(SamplePath("07590920.05n"), dir / "07590920.05n");
  // Mode 3 is static positioning. The order matters: the first observation file is the rover, the
  // second the base, and the navigation file follows.
  ASSERT_EQ(RunTool({rnx2rtkp, "-p", "3", "-o", "original.pos", "30400920.05o", "07590920.05o", "07590920.05n"}, dir,
                    log),
            0)
      << ReadFile(log);
  // Same order as above, where 2 is the rover and 1 the base. The navigation is the file exported
  // with the base, to match the base's navigation file used for the originals.
  ASSERT_EQ(RunTool({rnx2rtkp, "-p", "3", "-o", "exported.pos", "2.obs", "1.obs", "1.nav"}, dir, log), 0)
      << ReadFile(log);
  // Keeps the solution lines and drops those starting with '%', the header, where rnx2rtkp lists
  // its input files and the two runs therefore differ.
  const auto solutions = [](const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
      if (!line.empty() && line[0] != '%') lines.push_back(line);
    return lines;
  };
  const auto expected = solutions(ReadFile(dir / "original.pos"));
  // Makes sure there are solutions to compare; two empty lists would be equal as well.
  ASSERT_GT(expected.size(), 100u);
  EXPECT_EQ(solutions(ReadFile(dir / "exported.pos")), expected);
}


// The epochs of a convbin body, each its epoch line and satellite lines.
std::vector<std::string> BodyEpochs(const std::string& body) {
  std::vector<std::string> epochs;
  std::istringstream in(body);
  for (std::string line; std::getline(in, line);) {
    // A '>' opens a new epoch, and the lines after it are added to that one. Lines ahead of the
    // first '>' belong to no epoch and are dropped.
    if (!line.empty() && line[0] == '>') epochs.emplace_back();
    if (!epochs.empty()) epochs.back() += line + "\n";
  }
  return epochs;
}

// An epoch of a RINEX 3 body with the loss-of-lock indicators "1" blanked:
// satellite lines are "Gnn" then 16-character fields (value F14.3, LLI, SSI).
std::string WithoutStartOfFileSlips(const std::string& epoch) {
  std::string out;
  std::istringstream in(epoch);
  for (std::string line; std::getline(in, line);) {
    // Epoch lines are left alone. On a satellite line the first indicator is at index 3 + 14 = 17
    // and the next ones at 33 and 49, so a digit 1 inside a value is not touched. An indicator of
    // 3, which has a second bit set, stays too.
    if (!line.empty() && line[0] != '>')
      for (std::size_t at = 3 + 14; at < line.size(); at += 16)
        if (line[at] == '1') line[at] = ' ';
    out += line + "\n";
  }
  return out;
}

// A split at epoch 60 leaves two occupations whose exports RTKLIB reads as
// the original file's two halves, epoch for epoch.
TEST_F(RawDataFiltersTest, TheHalvesOfASplitExportAsTheOriginalsHalvesForConvbin) {
  const std::string convbin = RequireTool("convbin");
  ASSERT_FALSE(convbin.empty());
  ASSERT_EQ(ImportFile(SamplePath("07590920.05o")), S_OK);
  auto first = Occupation("07590920.05o");
  ASSERT_TRUE(first);
  ComPtr<IRawEpochSource> raw;
  ASSERT_EQ(first->QueryInterface(IID_OF(IRawEpochSource), raw.AsVoidOut()), S_OK);
  std::vector<uint8_t> record(gr::record::kSize);
  // Reads the one epoch at index 60, the 61st, and just its header, since the time is what the
  // split needs.
  ASSERT_EQ(raw->ReadEpochs(60, 1, 24, 0, gr::record::kContentHeader, record.data()), S_OK);
  uint32_t seconds = 0;
  uint16_t milliseconds = 0;
  // The record is a plain byte buffer, so the fields are copied out of it instead of being read
  // through a cast pointer that might be misaligned.
  std::memcpy(&seconds, record.data() + gr::record::kGpsSeconds, sizeof seconds);
  std::memcpy(&milliseconds, record.data() + gr::record::kMilliseconds, sizeof milliseconds);
  const TGPSTimeMS time(seconds, milliseconds);
  std::vector<TComPropertyObject> made;
  // The cut is given as a time together with its epoch index, and both must mean the same epoch.
  // The epoch at the cut goes to the new occupation; the original object keeps those before it.
  ASSERT_EQ(Split({{TGPSTimeNS(static_cast<double>(time)), 60}}, TComPropertyObject(first.Get()), env.Get(), &made),
            S_OK);
  // One cut makes one new object, because the first half stays in `first`: 60 epochs there and 60
  // in the new one add up to the file's 120.
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(EpochCount(first.Get()), 60u);
  EXPECT_EQ(EpochCount(made[0].get()), 60u);

  TemporaryFolder folder;
  const fs::path& dir = folder.Path();
  ASSERT_EQ(Export(first.Get(), (dir / "1.rxd").string()), S_OK);
  ASSERT_EQ(Export(made[0].get(), (dir / "2.rxd").string()), S_OK);
  fs::copy_file(SamplePath("07590920.05o"), dir / "07590920.05o");
  const auto log = dir / "tools.log";
  std::vector<std::vector<std::string>> bodies;
  // The order fixes the indexes used below: bodies[0] is the original, bodies[1] the first half
  // and bodies[2] the second.
  for (const std::string& name : {std::string("07590920.05o"), std::string("1.obs"), std::string("2.obs")}) {
    // The exports get a link with the extension convbin knows, "1.obs" pointing to "1.rxd". The
    // original is already there under its own name.
    if (name != "07590920.05o") fs::create_symlink(dir / (name.substr(0, 1) + ".rxd"), dir / name);
    ASSERT_EQ(RunTool({convbin, "-r", "rinex", "-v", "3.04", "-o", name + ".304", name}, dir, log), 0) << ReadFile(log);
    bodies.push_back(BodyEpochs(gr::testing::BodyAfterHeader(ReadFile(dir / (name + ".304")))));
  }
  // Has to come before the halves are cut: with fewer than 60 epochs, begin() + 60 would lie past
  // the end.
  ASSERT_EQ(bodies[0].size(), 120u);
  const std::vector<std::string> early(bodies[0].begin(), bodies[0].begin() + 60);
  std::vector<std::string> late(bodies[0].begin() + 60, bodies[0].end());
  // convbin marks the first phase of every satellite in a file as a possible
  // slip (loss-of-lock bit 0), so the second file's first epoch carries a
  // mark that the original, where that epoch is mid-file, does not.
  ASSERT_FALSE(bodies[2].empty());
  // Blanked on both sides, but in this one epoch only, so a mark lost or added in a later epoch
  // still shows as a difference.
  late[0] = WithoutStartOfFileSlips(late[0]);
  bodies[2][0] = WithoutStartOfFileSlips(bodies[2][0]);
  // Needs no blanking, since both files start with the same epoch and convbin marks it alike in
  // the two.
  EXPECT_EQ(bodies[1], early) << "the first half differs from the original's first 60 epochs";
  EXPECT_EQ(bodies[2], late) << "the second half differs from the original's last 60 epochs";
}

}  // namespace
