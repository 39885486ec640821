// The XML dump as the host runs it: the filter's session on a project
// environment, ended by the host's runner step by step. Every dump is read
// by xmllint, and a python3 judge (lxml) compares each Tab with its view's
// text and each Page with the settings the test reads on its own.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "framework/module/module_instance.h"
#include "framework/module/module_resources.h"
#include "framework/numbers/number_text.h"
#include "platform/com/loader.h"
#include "platform/com/registry.h"
#include "platform/framework/commands/korvel_categories.h"
#include "platform/framework/stored_value.h"
#include "platform/framework/wrappers.h"
#include "platform/host/host_calls.h"
#include "platform/host/host_environment.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/host_fixture.h"
#include "platform/host/tables/host_command_categories.h"
#include "platform/host/tables/table_views.h"
#include "platform/host/views/host_view.h"
#include "platform/objcore/resources.h"
#include "platform/testing/forbidden_call.h"
#include "platform/regkeys/object_keys.h"
#include "platform/ui/clock.h"
#include "platform/ui/dispatcher.h"
#include "sidemodules/xmlsnapshot/xml_dump_filter.h"
#include "sidemodules/xmlsnapshot/xml_dump_session.h"

namespace {

namespace fs = std::filesystem;

// Names carry XML's reserved characters so that the dump has something to escape. The h numbers
// are the handles that fixture.Object() takes, and each ref with h="1" ties its object to the job.
constexpr char kJob[] = R"(<objects>
  <obj class="Job" h="1"><p id="1">/jobs/survey &lt;east&gt;.kvp</p></obj>
  <obj class="Layer" h="2"><p id="1">Fences &amp; "gates"</p><ref id="50" h="1"/></obj>
  <obj class="Layer" h="3"><p id="1">Trees</p><ref id="50" h="1"/></obj>
  <obj class="Code" h="4"><p id="1">F&lt;1&gt;</p><p id="4">Fence "post" &amp; rail</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="5"><p id="1">P&lt;1&gt; &amp; "2"</p><p id="16">note bell</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="6"><p id="1">P2</p><ref id="50" h="1"/></obj>
</objects>)";

// The module's string table, as the module's start-up registers it.
void RegisterModuleStrings() {
  // The static's initializer runs once per process, however many fixtures and tests call this.
  static const bool registered = [] {
    RegisterModuleResources(GetModuleInstance(), KvModuleResources());
    return true;
  }();
  (void)registered;
}

// Binary mode keeps "\r\n" as it is, which the comparisons rely on. A file that cannot be opened
// reads as an empty string.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A JSON string (the judge's input), bytes kept.
std::string Json(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// A property's value as the dump should show it, read from the object
// itself (not through a key): none when the dump leaves it out.
std::optional<std::string> ExpectedValue(IPropertyObject* object, const TComPropertyObjectFactory& factory,
                                         int32_t id) {
  // Works out separately from the dump's own code what a setting should look like, so that a
  // mistake there is not repeated in the expectation.
  if (object->IsValidProperty(id) != S_OK || IsReadOnlyProperty(TComPropertyObject(object), factory, id))
    return std::nullopt;
  // Links to other objects (the unit options' linear unit) are no
  // settings: an options object keeps its values only.
  uint32_t flags = 0;
  // A property whose flags cannot be read is kept and judged by its value alone.
  if (factory.get()->get_PropFlags(id, &flags) == S_OK && (flags & (kPropFlagObject | kPropFlagSet)) != 0)
    return std::nullopt;
  TStoredBinValue v;
  if (FAILED(object->get_Value(id, &v, 0)) || v.GetData() == nullptr) return std::nullopt;
  const _bin_value_descr d = v.GetDescr();
  const auto* bytes = static_cast<const uint8_t*>(v.GetData());
  int64_t number = 0;
  switch (d.type) {
    case kBinText: return std::string(static_cast<const char*>(v.GetData()));
    case kBinFloat: {
      // A float of a size other than 4 or 8 keeps this zero.
      double value = 0;
      if (d.size == 8) std::memcpy(&value, bytes, 8);
      if (d.size == 4) {
        float f;
        std::memcpy(&f, bytes, 4);
        value = f;
      }
      return FormatDouble(value, 5, false);
    }
    case kBinSigned:
    case kBinUnsigned: {
      uint64_t raw = 0;
      // Puts together at most the low four bytes, lowest first, so a 64-bit 0x100000005 counts as
      // 5, the same rule the text tests pin for SettingValueText.
      for (uint32_t i = 0; i < d.size && i < 4; ++i) raw |= uint64_t{bytes[i]} << (8 * i);
      const uint32_t width = std::min<uint32_t>(d.size, 4);
      // Extends the sign from the stored width. For a 16-bit -2 the bytes FE FF give raw 0xFFFE;
      // bit 15 is set, so the bits from 16 up are filled and the cast to int32_t yields -2. A
      // 16-bit 255 has bit 15 clear and stays 255.
      if (d.type == kBinSigned && (raw >> (8 * width - 1)) != 0) raw |= ~uint64_t{0} << (8 * width);
      // The unsigned branch goes through uint32_t before widening, so 0xFFFFFFFF prints as
      // 4294967295 and not as -1.
      number = d.type == kBinSigned ? static_cast<int32_t>(raw) : static_cast<int64_t>(static_cast<uint32_t>(raw));
      return std::to_string(number);
    }
    default: return std::nullopt;
  }
}

// Gives each test its own folder, registry file, host and project environment around one job.
// Export() runs the filter through the host's runner, WriteExpectation() gathers the same data by
// another road, and Judge() and XmlLint() check the file that came out.
struct XmlDump : ::testing::Test {
  XmlDump() {
    // mkdtemp writes the final name into this array, so it must be writable and not a pointer to a
    // literal.
    char tmpl[] = "/tmp/kvxmldump-XXXXXX";
    dir = mkdtemp(tmpl);
    // The registry file is set before any environment is made, so that settings go to this test's
    // folder from the start.
    kv::SetRegistryFile((dir / "registry.reg").string());
    kvui::SetClock(std::make_shared<kvui::VirtualClock>(0, true));
    KVCoCreateLog("Host", &log);
    KVCoCreateHostEnvironment(log.Get(), nullptr, &root);
    EXPECT_EQ(fixture.Load(kJob, root.Get()), S_OK) << fixture.Error();
    // A plain pointer that is not counted here; it is good until fixture.DestroyAll().
    job = fixture.Object(1);
    EXPECT_EQ(KVCoCreateProjectEnvironment(root.Get(), job, &environment), S_OK);
    // Must come before the filter is made, whose constructor loads its names from this string
    // table.
    RegisterModuleStrings();
    EXPECT_EQ(TXMLDumpExportFilter::CreateInstance(nullptr, IID_OF(IExportFilter), filter.AsVoidOut()), S_OK);
    // A control character in a value: XML cannot hold it, the dump drops it.
    EXPECT_EQ(fixture.Object(5)->set_Value(16, TStoredBinValue::Text("note \x01" "bell"), 0, 0, nullptr), S_OK);
  }
  // Takes things down in dependency order: views first, the project environment closed before it
  // is released, then the job's objects and the root. The folder goes last, after the registry has
  // been turned away from the file inside it.
  ~XmlDump() override {
    kv::views::CloseAllViews();
    filter.Reset();
    if (auto* framework = TEnvironment::From(environment.Get())) framework->Close();
    environment.Reset();
    fixture.DestroyAll();
    root.Reset();
    kvui::SetClock(nullptr);
    kv::SetRegistryFile("");
    fs::remove_all(dir);
  }

  // Runs an export to `path` as the host does; answers how it ended.
  HRESULT Export(const fs::path& path) {
    // The host file object carries the target path as its property 4; the filter gets the file and
    // a set holding just the job. A failure to create the session is returned at once, before
    // anything has run.
    ComPtr<IPropertyObject> file;
    if (FAILED(KVCoGetNewObj(CLSID_HostFileObject, environment.Get(), &file)) || !file) return E_FAIL;
    file->set_Value(4, TStoredBinValue::Text(path.string()), 0, 0, nullptr);
    TComPropertyObjectSet source = TComPropertyObjectSet::NewObj(1, false);
    source.insert(job, false);
    ComPtr<IEngineSession> session;
    HRESULT hr = filter->CreateExportSession(file.Get(), source.get(), nullptr, environment.Get(), 0, nullptr, &session);
    if (FAILED(hr)) return hr;
    // Stays empty until the runner reports the end, which tells a session that ended from one that
    // is still going.
    std::optional<HRESULT> ended;
    THostEnvironment* host = THostEnvironment::From(environment.Get());
    const HRESULT started = host->Runner().Run(session.Get(), environment.Get(), host->Log(), "XML Dump",
                                               [&](HRESULT end) { ended = end; });
    if (started != S_OK) return started;
    // The session advances while the dispatcher is pumped, so without this loop it would not get
    // to its end. The wait is bounded by 60000; if no end came by then, the answer below is
    // E_ABORT.
    kvui::PumpUntil([&] { return ended.has_value(); }, 60000);
    uint8_t percent = 0;
    // Read while the session is still held, after its end, so a test can check the last progress
    // reported.
    session->GetProgressState(&percent);
    final_percent = percent;
    file->DestroyObject(0, nullptr);
    return ended.value_or(E_ABORT);
  }

  HRESULT OpenView(REFCLSID clsid) {
    // The view is opened on the root environment, the same one that KVCoFindView is asked about in
    // these tests.
    TComPropertyObjectSet set = TComPropertyObjectSet::NewObj(1, false);
    set.insert(job, true);
    return KVCoExecCommand(root.Get(), clsid, set.get(), 0, 0, nullptr, nullptr, nullptr, false);
  }

  // The lines of kind 4 the log holds, anywhere below its top.
  std::vector<std::string> Failures() const {
    // Walks the sections with a stack instead of recursion. The pointers stay good because `top`
    // is not changed during the walk. The last child is visited first: with sections A and B, the
    // lines of B come before those of A, so front() need not be the earliest failure.
    TLogSection top;
    KVCoGetLogSection(log.Get(), &top);
    std::vector<std::string> lines;
    std::vector<const TLogSection*> open{&top};
    while (!open.empty()) {
      const TLogSection* s = open.back();
      open.pop_back();
      for (const TLogLine& line : s->lines)
        if (line.kind == 4) lines.push_back(line.text);
      for (const TLogSection& child : s->sections) open.push_back(&child);
    }
    return lines;
  }

  // What the judge compares with: each open table view's text by tab name,
  // and each options object's values as the dump should show them.
  void WriteExpectation(const fs::path& path, const std::vector<std::pair<std::string, CLSID>>& tabs) {
    // Call this after Export(): a view that is not open is skipped, and the dump itself opens the
    // ones for the extra tabs.
    std::string json = "{\"tabs\": {";
    bool first = true;
    for (const auto& [name, clsid] : tabs) {
      ComPtr<IPropertyObjectView> view;
      if (KVCoFindView(root.Get(), job, clsid, &view) != S_OK) continue;
      // A class id other than points or codes is taken as layers, so a new kind of tab needs a
      // branch here.
      const kv::tables::TableKind kind = clsid == CLSID_HostPointsTableView ? kv::tables::TableKind::kPoints
                                         : clsid == CLSID_HostCodesTableView ? kv::tables::TableKind::kCodes
                                                                             : kv::tables::TableKind::kLayers;
      json += std::string(first ? "" : ", ") + Json(name) + ": " + Json(kv::tables::TableText(job, kind));
      first = false;
    }
    json += "}, \"pages\": {";
    first = true;
    ComPtr<IPropertyObjectSet> options;
    auto services = environment.As<IServiceProvider>();
    // The options objects come from the project environment's service, asked by category, and not
    // from the dump or its scratch key.
    services->QueryService(CATID_KorvelOptions, IID_OF(IPropertyObjectSet), options.AsVoidOut());
    for (uint32_t i = 0; options && i < options->count(); ++i) {
      ComPtr<IPropertyObject> object;
      options->get_at(i, &object);
      TComPropertyObjectFactory factory(object->GetMapFactory());
      const std::vector<int32_t> ids = factory.enumerate();
      const std::string name = factory.get_default_name();
      IPropertyObject* shown = object.Get();
      TComPropertyObjectFactory shown_factory = factory;
      // For the job options the ids and the page name come from the options object, but the values
      // are read from the job itself. Reading them from the options object would compare with the
      // wrong source.
      if (object->is_GUID(CLSID_HostJobOptions) == S_OK) {
        shown = job;
        shown_factory = TComPropertyObjectFactory(job->GetMapFactory());
      }
      json += std::string(first ? "" : ", ") + Json(name) + ": {";
      first = false;
      bool first_value = true;
      for (int32_t id : ids) {
        YString prop_name;
        // A property without a name could not be given a title, so it is left out of the
        // expectation.
        if (FAILED(shown_factory.get()->get_PropName(id, &prop_name)) || prop_name.empty()) continue;
        std::optional<std::string> value = ExpectedValue(shown, shown_factory, id);
        if (!value) continue;
        json += std::string(first_value ? "" : ", ") + Json(prop_name) + ": " + Json(*value);
        first_value = false;
      }
      json += "}";
    }
    json += "}}";
    // The temporary stream is closed at the end of this statement, so the judge, a separate
    // process, finds the whole text on disk.
    std::ofstream(path, std::ios::binary) << json;
  }

  // `quiet` for a run expected to fail: its reasons are not shown.
  static int Judge(const fs::path& dump, const fs::path& expectation, bool quiet = false) {
    // The judge's path is a macro set by the build. The answer is the raw status from std::system,
    // so compare it with 0 and do not read it as the script's exit code. In the quiet form stdout
    // is redirected first, so that stderr follows it.
    const std::string command = "/usr/bin/python3 " KV_XMLDUMP_JUDGE " '" + dump.string() + "' '" +
                                expectation.string() + (quiet ? "' > /dev/null 2>&1" : "' 2>&1");
    return std::system(command.c_str());
  }
  static int XmlLint(const fs::path& dump) {
    // With --noout xmllint parses the file and reports errors without printing the document; 0
    // means it is well-formed.
    return std::system(("xmllint --noout '" + dump.string() + "' 2>&1").c_str());
  }

  fs::path dir;
  ComPtr<ILogStream> log;
  ComPtr<IUnknown> root;
  ComPtr<IUnknown> environment;
  THostFixture fixture;
  // Belongs to the fixture above, which destroys it in the destructor.
  IPropertyObject* job = nullptr;
  ComPtr<IExportFilter> filter;
  // Set by an Export() that got as far as running; an earlier return leaves the former value.
  uint8_t final_percent = 0;
};

// A missing tool also gives a nonzero status, which in the other tests would look like a bad dump;
// this test names the real cause. It asks the same /usr/bin/python3 that Judge() starts.
TEST_F(XmlDump, TheJudgesNeededHereAreInstalled) {
  ASSERT_EQ(std::system("command -v xmllint > /dev/null"), 0)
      << "xmllint is missing (Debian package libxml2-utils): run scripts/install-deps.sh";
  ASSERT_EQ(std::system("/usr/bin/python3 -c 'import lxml' 2> /dev/null"), 0)
      << "/usr/bin/python3 with lxml is missing (Debian package python3-lxml): run scripts/install-deps.sh";
}

TEST_F(XmlDump, AnOpenViewAndTheExtraTabsAreWrittenWithEveryOptionsObjectAndTheJudgesAgree) {
  // Points is written just when its view is open already, unlike Codes and Layers, so it has to be
  // opened before the export.
  ASSERT_EQ(OpenView(CLSID_HostPointsTableView), S_OK);
  // A settings value with XML's reserved characters, and a secret.
  ComPtr<IPropertyObject> raw_export;
  ASSERT_EQ(KVCoGetProjectOptions(environment.Get(), CLSID_HostRawExportOptions, &raw_export), S_OK);
  // The value is picked up again further down: its ".rnx" ending is what the second deliberate
  // mismatch changes.
  ASSERT_EQ(raw_export->set_Value(4, TStoredBinValue::Text("a<b & \"c\".rnx"), 0, 0, nullptr), S_OK);

  const fs::path dump = dir / "dump.xml";
  ASSERT_EQ(Export(dump), S_OK) << (Failures().empty() ? "" : Failures().front());
  // Tabs alone bring the progress to 99 at most, so 100 shows that the session went through to its
  // end.
  EXPECT_EQ(final_percent, 100);
  EXPECT_TRUE(Failures().empty());
  EXPECT_FALSE(TGenericRegistryKey(TSettingKeyScheme::Root(), "dump", 0, false)) << "the scratch key is gone";

  const std::string text = Read(dump);
  // Searching backwards from position 0 can match at the start alone, so this is a test for a
  // prefix.
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\"?>\n<Dump>\n<TabularView>\n  <Tab Name=\"Points\">\n", 0), 0u) << text;
  EXPECT_NE(text.find("  </Tab>\n  <Tab Name=\"Codes\">\n"), std::string::npos);
  // The tab part ends its lines with "\n" and the configuration part with "\r\n"; the mixture is
  // part of the expected format.
  EXPECT_NE(text.find("</TabularView>\n  <JobConfiguration>\r\n    <Page Title=\""), std::string::npos);
  EXPECT_TRUE(text.ends_with("    </Page>\r\n  </JobConfiguration>\r\n</Dump>\n"));
  EXPECT_EQ(text.find("<DumpOrder>"), std::string::npos) << "the reserved sections are cut";
  EXPECT_NE(text.find("P&lt;1&gt; &amp; &quot;2&quot;"), std::string::npos);
  // The codes and layers views were closed: the dump opened them.
  ComPtr<IPropertyObjectView> codes;
  EXPECT_EQ(KVCoFindView(root.Get(), job, CLSID_HostCodesTableView, &codes), S_OK);

  EXPECT_EQ(XmlLint(dump), 0);
  const fs::path expectation = dir / "expected.json";
  WriteExpectation(expectation, {{"Points", CLSID_HostPointsTableView},
                                 {"Codes", CLSID_HostCodesTableView},
                                 {"Layers", CLSID_HostLayersTableView}});
  EXPECT_EQ(Judge(dump, expectation), 0);

  // The judge is no rubber stamp: a view text or a setting other than the
  // dump's fails it.
  std::string wrong = Read(expectation);
  // If the text were not found, replace() would throw on npos, so the check cannot pass with an
  // unchanged expectation.
  wrong.replace(wrong.find("P2"), 2, "P3");
  std::ofstream(expectation, std::ios::binary) << wrong;
  EXPECT_NE(Judge(dump, expectation, true), 0);
  wrong = Read(expectation);
  wrong.replace(wrong.find(".rnx"), 4, ".obs");
  // Puts the first change back, so the changed setting is the one difference left and the judge
  // must fail because of it.
  wrong.replace(wrong.find("P3"), 2, "P2");
  std::ofstream(expectation, std::ios::binary) << wrong;
  EXPECT_NE(Judge(dump, expectation, true), 0);
}

// No view is opened beforehand. Points is then missing from the dump, while Codes and Layers are
// written, in that order.
TEST_F(XmlDump, AViewOfTheWalkThatIsNotOpenIsNotWrittenAndTheExtraTabsAlwaysAre) {
  const fs::path dump = dir / "closed.xml";
  ASSERT_EQ(Export(dump), S_OK);
  const std::string text = Read(dump);
  EXPECT_EQ(text.find("<Tab Name=\"Points\">"), std::string::npos);
  EXPECT_LT(text.find("<Tab Name=\"Codes\">"), text.find("<Tab Name=\"Layers\">"));
  EXPECT_EQ(XmlLint(dump), 0);
}

TEST_F(XmlDump, AnExistingFileIsNeverTouchedAndTheFailureIsLogged) {
  const fs::path dump = dir / "taken.xml";
  std::ofstream(dump, std::ios::binary) << "the user's own file";
  // The time of the last write is compared as well as the content, since a rewrite with the same
  // bytes would leave the content equal.
  const auto before = fs::last_write_time(dump);
  EXPECT_EQ(Export(dump), HRESULT_FROM_WIN32(ERROR_FILE_EXISTS));
  EXPECT_EQ(Read(dump), "the user's own file");
  EXPECT_EQ(fs::last_write_time(dump), before);
  ASSERT_EQ(Failures().size(), 1u);
  EXPECT_NE(Failures().front().find("taken.xml"), std::string::npos) << Failures().front();
  // Just the user's file and the registry file may remain, so a temporary file left by the failed
  // export shows up here.
  for (const fs::directory_entry& entry : fs::directory_iterator(dir))
    EXPECT_TRUE(entry.path().filename() == "taken.xml" || entry.path().filename() == "registry.reg")
        << "left behind: " << entry.path();
  // The scratch key has to go on the failing path too, or the next dump would include its pages.
  EXPECT_FALSE(TGenericRegistryKey(TSettingKeyScheme::Root(), "dump", 0, false));
}

// The umask is the whole process's: a dump that set it, even for an
// instant, could make another session's new file world-writable. The
// kernel ends the (death test's) child at any umask() call; the dump's file
// takes the umask as any new file does.
TEST_F(XmlDump, TheDumpNeverSetsTheUmaskAndItsFileTakesIt) {
  // In this style the child starts the test program anew and runs this test up to the EXPECT_EXIT,
  // so it has a fixture and a folder of its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // What the child does; its exit code says how it went.
  const auto child = [this]() -> int {
    ::umask(027);
    // Comes after the umask call above, which would itself end the child once the ban is in force.
    // Exit code 3 means the ban could not be set, 4 that the export failed, 5 that the file's mode
    // is wrong.
    if (!kvtesting::ForbidSystemCall(SYS_umask)) return 3;
    const fs::path dump = dir / "masked.xml";
    int code = Export(dump) == S_OK ? 0 : 4;
    struct stat st {};
    // A new file asks for 0666, and the umask 027 takes away group write and everything for
    // others: 0666 & ~027 = 0640.
    if (code == 0 && (::stat(dump.c_str(), &st) != 0 || (st.st_mode & 07777) != 0640)) code = 5;
    std::error_code ignored;
    fs::remove_all(dir, ignored);  // the child ends without its fixture's end
    return code;
  };
  // std::_Exit ends the child without running destructors; code 0 means that the export passed and
  // the mode was right.
  EXPECT_EXIT(std::_Exit(child()), ::testing::ExitedWithCode(0), "");
}

// vfat and exFAT sticks and many SMB mounts have no hard links, some no
// renaming that keeps a taken name: the dump is written there all the same,
// whole, and never over a file that is there. The kernel refuses links
// (EPERM) and renaming without replacing (EINVAL) to the test's child,
// whoever asks for them.
TEST_F(XmlDump, AFileSystemWithoutLinksOrSafeRenamingTakesTheDumpAndKeepsAFileThatIsThere) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Stands before the EXPECT_EXIT, so it runs in the child as well and puts the file into the
  // child's own folder.
  std::ofstream(dir / "taken.xml", std::ios::binary) << "the user's own file";
  // What the child does; its exit code says how it went.
  const auto child = [this]() -> int {
    // Plain renaming is not among the refused calls. Each refusal carries the error such a file
    // system would give, so the export takes its fallback and does not see an unrelated failure.
    for (const auto& [call, error] : {std::pair{SYS_link, EPERM}, {SYS_linkat, EPERM}, {SYS_renameat2, EINVAL}})
      if (!kvtesting::RefuseSystemCall(static_cast<int>(call), error)) return 3;
    // The kernel answers for the file system now (without it: ENOENT).
    errno = 0;
    // Both paths are missing, so an unhindered call would fail with ENOENT. Seeing the chosen
    // error proves that the refusal works; otherwise the test could pass without reaching the
    // fallback.
    if (::link("/no such file", "/no such link") == 0 || errno != EPERM) return 9;
    if (::renameat2(AT_FDCWD, "/no such file", AT_FDCWD, "/no such name", RENAME_NOREPLACE) == 0 || errno != EINVAL)
      return 10;
    // The chain stops at the first failing step, so the exit code names it: 4 and 5 for the new
    // file, 6 and 7 for the one already there.
    int code = 0;
    if (Export(dir / "stick.xml") != S_OK) code = 4;
    else if (Read(dir / "stick.xml").rfind("<?xml version=\"1.0\"?>\n<Dump>", 0) != 0) code = 5;
    else if (Export(dir / "taken.xml") != HRESULT_FROM_WIN32(ERROR_FILE_EXISTS)) code = 6;
    else if (Read(dir / "taken.xml") != "the user's own file") code = 7;
    // Looks for names that start with a dot, after both exports, and keeps an earlier code if
    // there is one.
    for (const fs::directory_entry& entry : fs::directory_iterator(dir))
      if (code == 0 && entry.path().filename().string().front() == '.') code = 8;  // left behind
    std::error_code ignored;
    fs::remove_all(dir, ignored);  // the child ends without its fixture's end
    return code;
  };
  EXPECT_EXIT(std::_Exit(child()), ::testing::ExitedWithCode(0), "");
}

TEST_F(XmlDump, AFolderThatCannotTakeTheFileIsAFailureAndLeavesNothing) {
  // The parent folder does not exist, and the export must not create it to make room for the file.
  const HRESULT hr = Export(dir / "no such folder" / "dump.xml");
  EXPECT_TRUE(FAILED(hr));
  EXPECT_EQ(Failures().size(), 1u);
  EXPECT_FALSE(fs::exists(dir / "no such folder"));
}

TEST_F(XmlDump, AnOldScratchKeyIsIncludedAndDeletedAndASecretIsNeverWritten) {
  {
    // The inner block lets both key objects go before the export starts; the key itself stays
    // behind in the registry, as one from an interrupted run would.
    TGenericRegistryKey scratch(TSettingKeyScheme::Root(), "dump", 0, true);
    TGenericRegistryKey old(scratch, "Left <behind>", 0, true);
    old.AddValue("Password", TStoredBinValue::Text("hunter2"));
    old.AddValue("Server", TStoredBinValue::Text("localhost"));
  }
  const fs::path dump = dir / "old.xml";
  ASSERT_EQ(Export(dump), S_OK);
  const std::string text = Read(dump);
  // The old page is written like a fresh one: its title is escaped and the password keeps its
  // element but loses its text.
  EXPECT_NE(text.find("    <Page Title=\"Left &lt;behind&gt;\">\r\n"
                      "      <Property Title=\"Password\"></Property>\r\n"
                      "      <Property Title=\"Server\">localhost</Property>\r\n"
                      "    </Page>\r\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("hunter2"), std::string::npos);
  EXPECT_FALSE(TGenericRegistryKey(TSettingKeyScheme::Root(), "dump", 0, false));
  EXPECT_EQ(XmlLint(dump), 0);
}

// A command that carries options of its own: it answers the options
// category, and its property object is a layer named "Opt<1>".
inline constexpr CLSID kOptionsCommand = MakeGuid("9c3a5e10-2f47-4d8b-a611-5e0b7c2d50e1");

// Presents two objects as one: the category interface is answered by the command itself, the
// property object by the layer it holds.
class TOptionsCarryingCommand : public TComObjectRoot, public IKorvelToolsClassCategory {
 public:
  TOptionsCarryingCommand() {
    // If the layer cannot be made, options_ stays empty and the command simply does not answer for
    // a property object.
    KVCoGetNewObj(CLSID_HostLayer, nullptr, &options_);
    if (options_) options_->set_Value(1, TStoredBinValue::Text("Opt<1>"), 0, 0, nullptr);
  }
  virtual ~TOptionsCarryingCommand() {
    // The layer is destroyed explicitly before the ComPtr lets go of its reference, as Export()
    // does with its file object.
    if (options_) options_->DestroyObject(0, nullptr);
  }
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    // Passes the query on to the layer, so the caller gets the layer's own interface and its
    // reference counts on the layer.
    if (iid == IID_OF(IPropertyObject) && options_) return options_->QueryInterface(iid, ppv);
    return kv::QueryInterfaceList<IKorvelToolsClassCategory>(this, iid, ppv);
  }
  // The command lists no categories; it is known for what it is by IsOfCategory() alone.
  HRESULT EnumCategories(uint32_t, CATID*) override { return S_FALSE; }
  HRESULT IsOfCategory(REFGUID catid) override { return catid == CATID_KorvelOptions ? S_OK : S_FALSE; }

  static HRESULT Create(REFIID riid, void** ppv) {
    TComObject<TOptionsCarryingCommand>* made = nullptr;
    HRESULT hr = TComObject<TOptionsCarryingCommand>::Create(&made);
    if (FAILED(hr)) return hr;
    // The query takes the caller's reference and the Release() drops the one held here. If the
    // query fails, that Release() lets the object go.
    hr = made->QueryInterface(riid, ppv);
    made->Release();
    return hr;
  }

 private:
  ComPtr<IPropertyObject> options_;
};

TEST_F(XmlDump, ACommandCarryingOptionsGivesItsOwnPageAndNoTab) {
  // The registration is made once per process and is not taken back, so tests that run later in
  // the same process meet this command too.
  static const bool listed = [] {
    kv::RegisterBuiltinClass(kOptionsCommand, TOptionsCarryingCommand::Create);
    kv::tables::RegisterHostCommandCategory(kOptionsCommand, CATID_KorvelCommand);
    return true;
  }();
  (void)listed;
  const fs::path dump = dir / "options.xml";
  ASSERT_EQ(Export(dump), S_OK);
  const std::string text = Read(dump);
  // The page is titled with the object's kind, while the layer's own name appears as its "Name"
  // property below.
  EXPECT_NE(text.find("    <Page Title=\"HostLayer\">\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("      <Property Title=\"Name\">Opt&lt;1&gt;</Property>\r\n"), std::string::npos) << text;
  EXPECT_EQ(XmlLint(dump), 0);
}

TEST(XmlDumpProgress, TabsMoveTheProgressUpTo99AndNeverBeyond) {
  // The figures follow tabs * 99 / 25 with the fraction dropped: 2 gives 7.92, so 7, and 24 gives
  // 95.04, so 95. From 25 tabs on the result stays at 99, and a negative count gives 0.
  const struct {
    int32_t tabs, percent;
  } cases[] = {{0, 0}, {1, 3}, {2, 7}, {24, 95}, {25, 99}, {26, 99}, {1000, 99}, {-1, 0}};
  for (const auto& c : cases) EXPECT_EQ(TXMLDumpExportFilterSession::ProgressOfTabs(c.tabs), c.percent) << c.tabs;
}

TEST(XmlDumpFilter, TheFilterIsTheXmlDumpCommandForPoints) {
  // Needed here because this test has no fixture to register the strings that the filter's
  // constructor loads.
  RegisterModuleStrings();
  ComPtr<IExportFilter> filter;
  ASSERT_EQ(TXMLDumpExportFilter::CreateInstance(nullptr, IID_OF(IExportFilter), filter.AsVoidOut()), S_OK);
  auto command = filter.As<IPropertyObjectCommand>();
  ASSERT_TRUE(command);
  YString name;
  uint32_t priority = 0, id = 0;
  EXPECT_EQ(command->get_Name(0, nullptr, &name), S_OK);
  EXPECT_EQ(name, "Export to XML Dump");
  command->get_Priority(0, &priority);
  command->get_CommandId(0, &id);
  EXPECT_EQ(priority, 4000000u);
  EXPECT_EQ(id, 5098u);
  // EnumFormats() is called on the base class, so the test crosses from the command interface to
  // it with a dynamic_cast.
  auto* base = dynamic_cast<TFileFilterBase*>(command.Get());
  ASSERT_NE(base, nullptr);
  TFileFormat format;
  ASSERT_EQ(base->EnumFormats(0, &format), S_OK);
  EXPECT_EQ(format.name, "XML Dump");
  EXPECT_EQ(format.mask, "*.xml");
  EXPECT_EQ(format.applicability, 15u);
  ASSERT_EQ(format.classes.size(), 1u);
  EXPECT_EQ(format.classes[0], CLSID_HostPoint);
  // S_FALSE for index 1 shows that the filter offers a single format.
  EXPECT_EQ(base->EnumFormats(1, &format), S_FALSE);
  auto category = filter.As<IKorvelToolsClassCategory>();
  ASSERT_TRUE(category);
  EXPECT_EQ(category->IsOfCategory(CATID_KorvelExportFilter), S_OK);
  EXPECT_EQ(category->IsOfCategory(CATID_KorvelOptions), S_FALSE);
}

}  // namespace
