// Damaged input is refused or read quickly, never a crash or a hang.
#include <chrono>
#include <fstream>

#include "platform/storage/image_storage.h"
#include "platform/storage/tests/storage_test_support.h"

namespace kv::storage::test {
namespace {

class MalformedFiles : public ScratchFolder {};

TEST_F(MalformedFiles, FuzzFoundFilesAreRefusedOrReadWithinASecond) {
  for (const char* name : {"alloc_panic", "loop_in_chain", "loop_in_directory"}) {
    SCOPED_TRACE(name);
    auto start = std::chrono::steady_clock::now();
    ComPtr<IStorage> storage;
    HRESULT hr = StgOpenStorage(U16(CfbData(std::string("malformed/") + name).string()).c_str(), nullptr,
                                STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, &storage);
    if (SUCCEEDED(hr)) {
      size_t streams = 0;
      uint64_t bytes = 0;
      hr = WalkAll(storage, &streams, &bytes);
    } else {
      EXPECT_EQ(hr, STG_E_DOCFILECORRUPT);
      EXPECT_FALSE(storage);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  }
}

TEST_F(MalformedFiles, FilesThatAreNoCompoundFileAreRefusedAsSuch) {
  std::vector<uint8_t> doc = ReadFileBytes(CfbData("novpapplan.doc"));
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    HRESULT expected;
  };
  std::vector<uint8_t> bad_signature = doc;
  bad_signature[0] ^= 0xFF;
  const Case cases[] = {
      {"empty", {}, STG_E_FILEALREADYEXISTS},
      {"text", Bytes("just some text, no storage in here"), STG_E_FILEALREADYEXISTS},
      {"signature only", std::vector<uint8_t>(doc.begin(), doc.begin() + 8), STG_E_FILEALREADYEXISTS},
      {"wrong signature", bad_signature, STG_E_FILEALREADYEXISTS},
      {"cut after the header", std::vector<uint8_t>(doc.begin(), doc.begin() + 1536), STG_E_DOCFILECORRUPT},
      {"cut in the middle", std::vector<uint8_t>(doc.begin(), doc.begin() + doc.size() / 2), STG_E_DOCFILECORRUPT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(Path("f"), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
    EXPECT_EQ(OpenResult(Path("f"), STGM_READ | STGM_SHARE_DENY_WRITE), c.expected);
  }
}

// Many directory entries may name one sector chain; reading each would
// multiply a small file into a huge amount of memory.
TEST_F(MalformedFiles, StreamsSharingOneChainCannotOutgrowTheFile) {
  std::vector<uint8_t> image = ReadFileBytes(CfbData("test.xls"));
  ComPtr<IStorage> root;
  ASSERT_EQ(OpenReadOnlyStorageOnImage(image.data(), image.size(), &root), S_OK);
  // Point every stream's directory entry at the largest stream's chain.
  auto u32 = [&](size_t at) {
    return uint32_t{image[at]} | uint32_t{image[at + 1]} << 8 | uint32_t{image[at + 2]} << 16 |
           uint32_t{image[at + 3]} << 24;
  };
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) image[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  size_t dir = (u32(0x30) + 1) * 512;
  uint32_t big_start = 0, big_size = 0;
  for (size_t e = dir; e + 128 <= image.size() && e < dir + 512; e += 128)
    if (image[e + 66] == 2 && u32(e + 120) > big_size) big_start = u32(e + 116), big_size = u32(e + 120);
  ASSERT_GT(big_size, 2000u);
  for (size_t e = dir; e + 128 <= image.size() && e < dir + 512; e += 128)
    if (image[e + 66] == 2) put32(e + 116, big_start), put32(e + 120, big_size);
  ComPtr<IStorage> shared;
  EXPECT_EQ(OpenReadOnlyStorageOnImage(image.data(), image.size(), &shared), STG_E_DOCFILECORRUPT);
}

}  // namespace
}  // namespace kv::storage::test
