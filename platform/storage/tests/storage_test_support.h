// Helpers shared by the storage tests: a scratch folder, UTF-16 names and
// whole-stream reads and writes.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/storage/storage.h"

namespace kv::storage::test {

std::u16string U16(const std::string& text);
std::filesystem::path CfbData(const std::string& name);
std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path);

class ScratchFolder : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::filesystem::path Path(const std::string& name) const { return dir_ / name; }
  // File names in the folder, temporary ones included.
  std::vector<std::string> Entries() const;

  std::filesystem::path dir_;
};

HRESULT WriteStream(IStorage* storage, const std::string& name, const std::vector<uint8_t>& bytes);
// Whole stream; an empty optional-like result with a failed hr when absent.
HRESULT ReadStream(IStorage* storage, const std::string& name, std::vector<uint8_t>* bytes);
std::vector<uint8_t> Bytes(const std::string& text);
std::vector<uint8_t> Pattern(size_t size, uint32_t seed);

struct Listed {
  std::string name;
  DWORD type;
  uint64_t size;
  bool operator==(const Listed&) const = default;
};
std::vector<Listed> List(IStorage* storage);

// Opens a file with the given mode and answers the result, released at once.
HRESULT OpenResult(const std::filesystem::path& path, DWORD mode);

}  // namespace kv::storage::test

namespace kv::storage::test {
// Opens every storage and reads every stream below `storage`; answers the
// first failure, and counts the streams and their bytes.
HRESULT WalkAll(IStorage* storage, size_t* streams, uint64_t* bytes);
}  // namespace kv::storage::test
