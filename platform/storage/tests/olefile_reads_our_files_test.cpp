// Another reader of the format (python3-olefile) reads the files we write.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/storage/tests/storage_test_support.h"

namespace kv::storage::test {
namespace {

// Lists every stream as "path<TAB>size<TAB>hex bytes", one a line.
constexpr const char* kListing = R"(
import sys, olefile
ole = olefile.OleFileIO(sys.argv[1])
for entry in sorted(ole.listdir(streams=True, storages=True)):
    path = "/".join(entry)
    if ole.get_type(entry) == olefile.STGTY_STORAGE:
        print("%s\tstorage" % path)
    else:
        data = ole.openstream(entry).read()
        print("%s\t%d\t%s" % (path, len(data), data.hex()))
)";

std::string PythonWithOlefile() {
  for (const char* python : {"/usr/bin/python3", "python3"}) {
    std::string probe = std::string(python) + " -c 'import olefile' >/dev/null 2>&1";
    if (std::system(probe.c_str()) == 0) return python;
  }
  return "";
}

std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) out += {digits[b >> 4], digits[b & 15]};
  return out;
}

// The same listing as kListing, read through our storage.
void OurListing(IStorage* storage, const std::string& prefix, std::vector<std::string>& lines) {
  for (const Listed& item : List(storage)) {
    const std::string path = prefix + item.name;
    if (item.type == STGTY_STORAGE) {
      lines.push_back(path + "\tstorage");
      ComPtr<IStorage> sub;
      ASSERT_EQ(storage->OpenStorage(U16(item.name).c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                                     &sub),
                S_OK);
      OurListing(sub, path + "/", lines);
    } else {
      std::vector<uint8_t> data;
      ASSERT_EQ(ReadStream(storage, item.name, &data), S_OK);
      lines.push_back(path + "\t" + std::to_string(data.size()) + "\t" + Hex(data));
    }
  }
}

class OlefileReadsOurFiles : public ScratchFolder {
 protected:
  std::string Listing(const std::string& python, const std::filesystem::path& file) {
    std::ofstream(Path("list.py")) << kListing;
    std::string command = python + " " + Path("list.py").string() + " " + file.string() + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    if (pipe == nullptr) return "";
    std::string output;
    char buf[4096];
    while (size_t n = std::fread(buf, 1, sizeof buf, pipe)) output.append(buf, n);
    EXPECT_EQ(::pclose(pipe), 0) << output;
    return output;
  }
};

TEST_F(OlefileReadsOurFiles, StreamsAndStoragesAreListedAndReadByteExact) {
  std::string python = PythonWithOlefile();
  if (python.empty()) GTEST_SKIP() << "python3-olefile is not installed";

  // Small streams live in the mini stream, big ones in whole sectors; both,
  // an empty stream and nested storages are covered.
  std::vector<uint8_t> handles(16, 0), changed(4, 0), big = Pattern(9000, 7), small = Pattern(300, 8);
  ComPtr<IStorage> root;
  ASSERT_EQ(StgCreateDocfile(U16(Path("job.kvp").string()).c_str(), 0x1012, 0, &root), S_OK);
  ASSERT_EQ(WriteStream(root, "Source Handles", handles), S_OK);
  ASSERT_EQ(WriteStream(root, "Changed Objects", changed), S_OK);
  ComPtr<IStorage> objects, inner;
  ASSERT_EQ(root->CreateStorage(u"Objects", 0x1012, 0, 0, &objects), S_OK);
  ASSERT_EQ(WriteStream(objects, "Big", big), S_OK);
  ASSERT_EQ(WriteStream(objects, "Empty", {}), S_OK);
  ASSERT_EQ(objects->CreateStorage(u"Inner", 0x1012, 0, 0, &inner), S_OK);
  ASSERT_EQ(WriteStream(inner, "Small", small), S_OK);
  ASSERT_EQ(root->Commit(STGC_OVERWRITE), S_OK);

  std::ostringstream expected;
  expected << "Changed Objects\t4\t" << Hex(changed) << "\n"
           << "Objects\tstorage\n"
           << "Objects/Big\t9000\t" << Hex(big) << "\n"
           << "Objects/Empty\t0\t\n"
           << "Objects/Inner\tstorage\n"
           << "Objects/Inner/Small\t300\t" << Hex(small) << "\n"
           << "Source Handles\t16\t" << Hex(handles) << "\n";
  EXPECT_EQ(Listing(python, Path("job.kvp")), expected.str());

  // A second commit copies what did not change from the file it replaces.
  std::vector<uint8_t> small_again = Pattern(200, 9), added = Pattern(5000, 10);
  ASSERT_EQ(WriteStream(inner, "Small", small_again), S_OK);
  ASSERT_EQ(WriteStream(root, "Added", added), S_OK);
  ASSERT_EQ(root->Commit(STGC_OVERWRITE), S_OK);
  root.Reset();
  std::ostringstream again;
  again << "Added\t5000\t" << Hex(added) << "\n"
        << "Changed Objects\t4\t" << Hex(changed) << "\n"
        << "Objects\tstorage\n"
        << "Objects/Big\t9000\t" << Hex(big) << "\n"
        << "Objects/Empty\t0\t\n"
        << "Objects/Inner\tstorage\n"
        << "Objects/Inner/Small\t200\t" << Hex(small_again) << "\n"
        << "Source Handles\t16\t" << Hex(handles) << "\n";
  EXPECT_EQ(Listing(python, Path("job.kvp")), again.str());
}

// Job files of every build in the test data (the object storage's landed
// jobs, the project's own fixtures).
TEST_F(OlefileReadsOurFiles, EveryJobFileInTheTestDataReadsAlikeThere) {
  std::string python = PythonWithOlefile();
  if (python.empty()) GTEST_SKIP() << "python3-olefile is not installed";
  const std::filesystem::path data(KV_TEST_DATA_DIR);
  std::vector<std::filesystem::path> jobs;
  for (const auto& folder : {data, data / ".." / "project" / "object" / "tests" / "data"})
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
      if (e.path().extension() == ".kvp") jobs.push_back(e.path());
  ASSERT_GE(jobs.size(), 5u);
  for (const auto& job : jobs) {
    SCOPED_TRACE(job.string());
    ComPtr<IStorage> root;
    ASSERT_EQ(StgOpenStorage(U16(job.string()).c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, &root),
              S_OK);
    std::vector<std::string> lines;
    OurListing(root, "", lines);
    std::sort(lines.begin(), lines.end());
    std::string ours;
    for (const std::string& line : lines) ours += line + "\n";
    EXPECT_EQ(Listing(python, job), ours);
  }
}

}  // namespace
}  // namespace kv::storage::test
