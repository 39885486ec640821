// Any byte image: opening it as a compound file, walking every storage and
// reading every stream must end quickly without a fault.
#include <cstddef>
#include <cstdint>

#include "platform/com/memory.h"
#include "platform/storage/image_storage.h"

namespace {

void Walk(IStorage* storage, int depth) {
  if (depth > 300) return;
  ComPtr<IEnumSTATSTG> items;
  if (FAILED(storage->EnumElements(0, nullptr, 0, &items))) return;
  STATSTG st;
  ULONG got = 0;
  while (items->Next(1, &st, &got) == S_OK && got == 1) {
    if (st.type == STGTY_STORAGE) {
      ComPtr<IStorage> sub;
      if (SUCCEEDED(storage->OpenStorage(st.pwcsName, nullptr, STGM_SHARE_EXCLUSIVE, nullptr, 0, &sub)))
        Walk(sub, depth + 1);
    } else {
      ComPtr<IStream> stream;
      if (SUCCEEDED(storage->OpenStream(st.pwcsName, nullptr, STGM_SHARE_EXCLUSIVE, 0, &stream))) {
        uint8_t buf[4096];
        ULONG n = 0;
        while (stream->Read(buf, sizeof buf, &n) == S_OK && n == sizeof buf) {
        }
      }
    }
    CoTaskMemFree(st.pwcsName);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ComPtr<IStorage> root;
  if (SUCCEEDED(kv::storage::OpenReadOnlyStorageOnImage(data, size, &root))) Walk(root, 0);
  return 0;
}
