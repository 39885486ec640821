/*
 * Wraps the storage interfaces so that tests can work with UTF-8 names, byte vectors and
 * comparable lists. The stream helpers return the HRESULT instead of asserting, which lets a test
 * expect an error as well as a success. WalkAll combines List and ReadStream to check a whole
 * tree, recursing into sub-storages. The fixture's folder exists only between SetUp and TearDown,
 * and nothing here commits a storage, so a test that wants its writes in the file does that
 * itself.
 */
#include "platform/storage/tests/storage_test_support.h"

#include <unistd.h>

#include <fstream>
#include <random>

#include "platform/com/memory.h"

namespace kv::storage::test {

std::u16string U16(const std::string& text) { return Utf8ToUtf16(text); }

std::filesystem::path CfbData(const std::string& name) {
  return std::filesystem::path(KV_TEST_DATA_DIR) / "cfb" / name;
}

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  // A file that cannot be opened gives an empty vector, the same as an empty file.
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void ScratchFolder::SetUp() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kvstorage-XXXXXX").string();
  // mkdtemp overwrites the X's in place, so the string must be writable and is taken as the
  // folder's path only after the call.
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  dir_ = pattern;
}

void ScratchFolder::TearDown() { std::filesystem::remove_all(dir_); }

std::vector<std::string> ScratchFolder::Entries() const {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir_)) names.push_back(e.path().filename().string());
  // directory_iterator promises no order; sorting lets tests compare the list directly.
  std::sort(names.begin(), names.end());
  return names;
}

HRESULT WriteStream(IStorage* storage, const std::string& name, const std::vector<uint8_t>& bytes) {
  ComPtr<IStream> stream;
  // STGM_CREATE replaces an existing stream of this name, so repeated writes do not add up.
  HRESULT hr = storage->CreateStream(U16(name).c_str(), STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE, 0,
                                     0, &stream);
  if (FAILED(hr)) return hr;
  ULONG written = 0;
  hr = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
  // A write that succeeds but falls short counts as a failure, so S_OK means that all the bytes
  // were taken.
  if (SUCCEEDED(hr) && written != bytes.size()) hr = E_FAIL;
  return hr;
}

HRESULT ReadStream(IStorage* storage, const std::string& name, std::vector<uint8_t>* bytes) {
  // Emptied before the open, so a failed open never leaves an earlier stream's bytes in a reused
  // vector.
  bytes->clear();
  ComPtr<IStream> stream;
  HRESULT hr = storage->OpenStream(U16(name).c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream);
  if (FAILED(hr)) return hr;
  uint8_t chunk[4096];
  for (;;) {
    ULONG got = 0;
    hr = stream->Read(chunk, sizeof chunk, &got);
    if (FAILED(hr)) return hr;
    bytes->insert(bytes->end(), chunk, chunk + got);
    // A chunk that is not full marks the end. A stream of exactly 8192 bytes takes a third read,
    // which gets 0. The S_FALSE of a short read passes the FAILED check above.
    if (got < sizeof chunk) return S_OK;
  }
}

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
  // The standard fixes the output of mt19937, so a test can call this again with the same size and
  // seed to get the expected bytes instead of keeping a copy.
  std::mt19937 gen(seed);
  std::vector<uint8_t> v(size);
  for (auto& b : v) b = static_cast<uint8_t>(gen());
  return v;
}

std::vector<Listed> List(IStorage* storage) {
  std::vector<Listed> out;
  ComPtr<IEnumSTATSTG> items;
  if (FAILED(storage->EnumElements(0, nullptr, 0, &items))) return out;
  STATSTG st;
  ULONG got = 0;
  while (items->Next(1, &st, &got) == S_OK && got == 1) {
    out.push_back({Utf16ToUtf8(st.pwcsName), st.type, st.cbSize});
    // Each name returned by Next belongs to the caller and is freed once its UTF-8 copy is in the
    // list.
    CoTaskMemFree(st.pwcsName);
  }
  return out;
}

HRESULT OpenResult(const std::filesystem::path& path, DWORD mode) {
  ComPtr<IStorage> storage;
  return StgOpenStorage(U16(path.string()).c_str(), nullptr, mode, nullptr, 0, &storage);
}

}  // namespace kv::storage::test

namespace kv::storage::test {
// Adds to both counters without resetting them, because the recursion shares them; the first
// caller must set them to zero.
HRESULT WalkAll(IStorage* storage, size_t* streams, uint64_t* bytes) {
  for (const Listed& item : List(storage)) {
    if (item.type == STGTY_STORAGE) {
      ComPtr<IStorage> sub;
      HRESULT hr = storage->OpenStorage(U16(item.name).c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE,
                                        nullptr, 0, &sub);
      if (FAILED(hr)) return hr;
      hr = WalkAll(sub, streams, bytes);
      if (FAILED(hr)) return hr;
    } else {
      std::vector<uint8_t> data;
      HRESULT hr = ReadStream(storage, item.name, &data);
      if (FAILED(hr)) return hr;
      // Catches a stream whose contents end before or after the size its entry gives, even though
      // every read succeeded.
      if (data.size() != item.size) return E_FAIL;
      ++*streams;
      *bytes += data.size();
    }
  }
  return S_OK;
}
}  // namespace kv::storage::test
