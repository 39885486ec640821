// The host's import of a file handed over as a data object: fetched into a
// private folder, read by the import filter whose mask takes its name.
#include "platform/host/filters/data_source_import.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/com/error_info.h"
#include "platform/com/stream.h"
#include "platform/framework/commands/korvel_categories.h"
#include "platform/framework/log_stream.h"
#include "platform/gnssraw/raw_data_interfaces.h"
#include "platform/gnssraw/tests/gnss_test_support.h"
#include "platform/host/objects/tests/host_test_support.h"
#include "platform/host/session_runner.h"
#include "platform/ui/dispatcher.h"
#include "platform/shell/ftp_folder.h"
#include "platform/shell/global_memory.h"
#include "platform/shell/shell_data.h"
#include "platform/shell/temp_files.h"

namespace {

namespace fs = std::filesystem;
using kv::gnssraw::testing::SamplePath;
using kv::gnssraw::testing::TemporaryFolder;

// A stream over bytes that fails after `fail_after` bytes when asked to.
class TestStream final : public IStream {
 public:
  TestStream(std::string bytes, size_t fail_after) : bytes_(std::move(bytes)), fail_after_(fail_after) {}
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // The new count goes into a local because `delete this` ends the object's life; reading refs_
    // after it would touch freed memory.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT Read(void* data, ULONG size, ULONG* read) override {
    // Once the allowed bytes are out, the next read fails with both a description and a code. The
    // test of a broken fetch looks for the two separately: the code as the run's result, the words
    // in the log.
    if (at_ >= fail_after_) return kv::SetErrorDescription("the peer went away", INET_E_DOWNLOAD_FAILURE);
    // The smallest of the request, the bytes left and the bytes before the break. With a limit of
    // 70000, a longer file and 65536 bytes already read, a request for 65536 gets 4464 and
    // succeeds; the read after that one fails.
    const size_t n = std::min<size_t>({size, bytes_.size() - at_, fail_after_ - at_});
    std::memcpy(data, bytes_.data() + at_, n);
    at_ += n;
    *read = static_cast<ULONG>(n);
    // S_FALSE marks a read cut short by the end of the bytes. A read that ends exactly on the last
    // byte still returns S_OK, and the following one returns S_FALSE with a count of 0.
    return at_ == bytes_.size() && n < size ? S_FALSE : S_OK;
  }
  HRESULT Write(const void*, ULONG, ULONG*) override { return STG_E_ACCESSDENIED; }
  HRESULT Seek(int64_t, DWORD, uint64_t*) override { return E_NOTIMPL; }
  HRESULT SetSize(uint64_t) override { return E_NOTIMPL; }
  HRESULT Commit(DWORD) override { return S_OK; }
  HRESULT Revert() override { return S_OK; }
  HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }

 private:
  std::string bytes_;
  size_t fail_after_;
  size_t at_ = 0;
  // Starts at one, the creator's own reference. GetData puts a new stream into the medium without
  // AddRef, so the receiver's release is the one that frees it.
  ULONG refs_ = 1;
};

// One named file, as the shell's ftp folder hands it out.
class TestDataObject final : public IDataObject {
 public:
  // The default limit is the largest size_t, which no read position here reaches, so the stream
  // then ends normally.
  TestDataObject(std::string name, std::string bytes, size_t fail_after = std::string::npos)
      : name_(std::move(name)), bytes_(std::move(bytes)), fail_after_(fail_after) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IDataObject) return E_NOINTERFACE;
    *ppv = this;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (format->cfFormat == RegisterClipboardFormatA(CFSTR_FILEDESCRIPTORW)) {
      // The layout of a file group descriptor: a four-byte count, then one descriptor. Setting
      // byte 0 to 1 makes the little-endian count 1, and the bytes left at zero terminate the name
      // copied in below.
      std::string block(4 + kFileDescriptorSizeW, '\0');
      block[0] = 1;
      const std::u16string wide = Utf8ToUtf16(name_);
      std::memcpy(block.data() + 4 + kFileDescriptorNameOffset, wide.data(), wide.size() * 2);
      return kvshell::AllocGlobalMedium(block.data(), block.size(), medium);
    }
    // One file is offered, so its contents exist at index 0 alone; another index gets
    // DV_E_FORMATETC like an unknown format.
    if (format->cfFormat == RegisterClipboardFormatA(CFSTR_FILECONTENTS) && format->lindex == 0) {
      medium->tymed = TYMED_ISTREAM;
      // A new stream for each request, reading from byte 0 whatever an earlier stream has
      // delivered.
      medium->pstm = new TestStream(bytes_, fail_after_);
      return S_OK;
    }
    return DV_E_FORMATETC;
  }
  HRESULT QueryGetData(FORMATETC*) override { return S_OK; }

 private:
  std::string name_;
  std::string bytes_;
  size_t fail_after_;
  ULONG refs_ = 1;
};

// Points the temporary files at a folder of the test's own and imports into a set that holds a
// single job. A test calls Create, then Run, then looks at the job through Occupations, at the log
// through Logged and at what is left on disk through TempIsEmpty.
struct DataSourceImportTest : HostModelTest {
  DataSourceImportTest() {
    kvshell::SetTempFolder(temp.Path().string());
    KVCoCreatePropertyObjectSet(nullptr, &target);
    target->insert(job.Get(), 0, nullptr, -1);
  }
  ~DataSourceImportTest() override { kvshell::SetTempFolder(""); }

  HRESULT Create(IDataObject* data, ComPtr<IEngineSession>& session) {
    // A raw pointer that starts null, so when the call fails without making a session the caller's
    // pointer ends up empty, which the test of refused names checks.
    IEngineSession* made = nullptr;
    const HRESULT hr = KVCoCreateDataSourceImportSession(data, "ftp://127.0.0.1:2121/pub/data/", nullptr, "", nullptr,
                                             target.Get(), 0x4001, &made, nullptr, nullptr,
                                             CATID_KorvelImportFilter);
    session = ComPtr<IEngineSession>::Adopt(made);
    return hr;
  }
  // Through the host's runner, which ends a session by the host's rule
  // (an end step while it asks for one) on this thread's message loop.
  HRESULT Run(IEngineSession* session) {
    ComPtr<ILogStream> log;
    KVCoCreateLog("Import", &log);
    TSessionRunner runner;
    std::optional<HRESULT> result;
    const HRESULT started = runner.Run(session, env.Get(), log.Get(), "Fetch", [&](HRESULT r) { result = r; });
    // A session that does not start returns its own result at once; the callback is not waited for
    // and `written` keeps its old content.
    if (started != S_OK) return started;
    // The callback fills `result` while this thread handles its messages. If the limit passes
    // first, `result` stays empty and the run counts as E_FAIL.
    kvui::PumpUntil([&] { return result.has_value(); }, 30000);
    KVCoGetLogSection(log.Get(), &written);
    return result.value_or(E_FAIL);
  }
  std::vector<ComPtr<IPropertyObject>> Occupations() {
    std::vector<ComPtr<IPropertyObject>> found;
    ComPtr<IPropertyObjectSet> members;
    job->get_Members(50, &CLSID_HostGpsOccupation, &members);
    // A null set counts as no members, so a job without occupations gives an empty vector.
    for (uint32_t i = 0; members && i < members->count(); ++i) {
      ComPtr<IPropertyObject> m;
      members->get_at(i, &m);
      fixture.Adopt(m.Get());
      if (auto antenna = ObjectAt(m.Get(), 3)) fixture.Adopt(antenna.Get());
      found.push_back(m);
    }
    return found;
  }
  bool TempIsEmpty() const { return fs::is_empty(temp.Path()); }
  bool Logged(const std::string& words) const { return Logged(written, words); }
  // Looks through the section's own lines first, then through the nested sections by calling
  // itself, so a match at whatever depth counts.
  static bool Logged(const TLogSection& section, const std::string& words) {
    return std::any_of(section.lines.begin(), section.lines.end(),
                       [&](const TLogLine& line) { return line.text.find(words) != std::string::npos; }) ||
           std::any_of(section.sections.begin(), section.sections.end(),
                       [&](const TLogSection& inner) { return Logged(inner, words); });
  }

  TemporaryFolder temp;
  ComPtr<IPropertyObject> job = New(CLSID_HostJob);
  ComPtr<IPropertyObjectSet> target;
  TLogSection written;
};

std::string SampleBytes() {
  // Binary mode keeps the bytes as they are on disk, with no line-end translation.
  std::ifstream in(SamplePath("30400920.05o"), std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

TEST_F(DataSourceImportTest, TheRinexFilterReadsTheFetchedFileIntoTheTargetAndTheFolderGoes) {
  const auto data = ComPtr<IDataObject>::Adopt(new TestDataObject("30400920.05o", SampleBytes()));
  ComPtr<IEngineSession> session;
  ASSERT_EQ(Create(data.Get(), session), S_OK);
  EXPECT_EQ(Run(session.Get()), S_OK);
  const auto occupations = Occupations();
  ASSERT_EQ(occupations.size(), 1u);
  ComPtr<IRawEpochSource> raw;
  uint32_t epochs = 0;
  ASSERT_EQ(occupations[0]->QueryInterface(IID_OF(IRawEpochSource), raw.AsVoidOut()), S_OK);
  raw->GetEpochCount(&epochs);
  EXPECT_EQ(epochs, 120u);
  EXPECT_TRUE(Logged("Fetched 30400920.05o from ftp://127.0.0.1:2121/pub/data/"));
  // `session` is still held here, so the folder has to be gone once the run has ended, not when
  // the last reference is dropped.
  EXPECT_TRUE(TempIsEmpty()) << "the private folder goes with the session";
}

TEST_F(DataSourceImportTest, NamesThatAreNotPlainOrThatNoFilterTakesAreRefusedBeforeAnythingIsFetched) {
  const struct {
    const char* name;
    HRESULT expected;
  } cases[] = {
      {"../30400920.05o", E_INVALIDARG},  {"pub/30400920.05o", E_INVALIDARG}, {"a\\30400920.05o", E_INVALIDARG},
      {"", E_INVALIDARG},                 {"30400920\n.05o", E_INVALIDARG},   {"..", E_INVALIDARG},
      {"notes.txt", kNoImportFilterForFile},
  };
  // Both kinds of refusal come from Create, before a session exists: names with a separator, a
  // line break or just dots are invalid, while notes.txt is a plain name that no import filter's
  // mask takes.
  for (const auto& c : cases) {
    const auto data = ComPtr<IDataObject>::Adopt(new TestDataObject(c.name, SampleBytes()));
    ComPtr<IEngineSession> session;
    EXPECT_EQ(Create(data.Get(), session), c.expected) << c.name;
    EXPECT_FALSE(session) << c.name;
    ComPtr<IErrorInfo> info;
    // By COM's rule GetErrorInfo clears the thread's error object as it hands it over, so the
    // description found belongs to this case and not to an earlier one.
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK) << c.name;
    EXPECT_FALSE(kv::ErrorDescriptionOf(info.Get()).empty()) << c.name;
  }
  EXPECT_TRUE(TempIsEmpty());
}

TEST_F(DataSourceImportTest, AFetchThatBreaksOffLeavesNoFileAndSaysWhy) {
  // The break at 70000 bytes must lie inside the sample: with a shorter file the stream would
  // reach its end and the fetch would succeed.
  const auto data = ComPtr<IDataObject>::Adopt(new TestDataObject("30400920.05o", SampleBytes(), 70000));
  ComPtr<IEngineSession> session;
  ASSERT_EQ(Create(data.Get(), session), S_OK);
  // Create has already succeeded, so the failure shows up in the run, with the stream's own code
  // passed through unchanged.
  EXPECT_EQ(Run(session.Get()), INET_E_DOWNLOAD_FAILURE);
  EXPECT_TRUE(Logged("the peer went away"));
  EXPECT_TRUE(Occupations().empty());
  EXPECT_TRUE(TempIsEmpty());
}

TEST(FileMask, TakesWholeNamesByAnyMaskOfTheList) {
  const struct {
    const char* masks;
    const char* name;
    bool takes;
  } cases[] = {
      {"*.??o;*.??O;*.rnx", "30400920.05o", true}, {"*.??o;*.??O;*.rnx", "30400920.05O", true},
      {"*.??o;*.??O;*.rnx", "a.rnx", true},        {"*.??o;*.??O;*.rnx", "30400920.05n", false},
      {"*.??o", "x.5o", false},                    {"*.??o", "x.05o.gz", false},
      {"*", "anything", true},                     {"", "x", false},
      {"a*b*c", "aXbYbZc", true},                  {"a*b*c", "aXbYbZ", false},
  };
  for (const auto& c : cases) EXPECT_EQ(kv::FileMaskTakes(c.masks, c.name), c.takes) << c.masks << " " << c.name;
}

}  // namespace
