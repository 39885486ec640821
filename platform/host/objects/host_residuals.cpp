/*
 * Turns epoch records into base64 text elements in the observation's own store and back into
 * bytes. The face holds no records itself: each call looks up the host object and its row, so two
 * faces of one observation work on the same list. The residual calls and the auxiliary-state calls
 * share these elements, and what one adds the other can read. Records are appended, so an index
 * follows the order of adding.
 */
#include "platform/host/objects/host_residuals.h"

#include <atomic>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/framework/execution_context.h"
#include "platform/host/objects/host_object.h"
#include "platform/host/objects/host_tear_off.h"

namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Packs three bytes into four characters and pads the last group with '='. A bare 20-byte head
// gives 7 groups, 28 characters, the last one ending in a single '='.
std::string ToBase64(const uint8_t* data, uint32_t n) {
  std::string text;
  text.reserve((n + 2) / 3 * 4);
  for (uint32_t i = 0; i < n; i += 3) {
    uint32_t v = uint32_t{data[i]} << 16;
    if (i + 1 < n) v |= uint32_t{data[i + 1]} << 8;
    if (i + 2 < n) v |= data[i + 2];
    text.push_back(kBase64[(v >> 18) & 63]);
    text.push_back(kBase64[(v >> 12) & 63]);
    text.push_back(i + 1 < n ? kBase64[(v >> 6) & 63] : '=');
    text.push_back(i + 2 < n ? kBase64[v & 63] : '=');
  }
  return text;
}

int Sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// False for text that is not base64 (a damaged job file).
bool FromBase64(std::string_view text, std::string* out) {
  // Padding is taken only in the last two places of the final group, and nothing but '=' may
  // follow it. "QQ==" gives one byte and "QUI=" two; "Q===" and "QQ=A" are refused. After a
  // refusal the output may hold the groups decoded so far.
  out->clear();
  if (text.size() % 4 != 0) return false;
  for (size_t i = 0; i < text.size(); i += 4) {
    int s[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        s[k] = 0;
        ++pad;
        continue;
      }
      if (pad != 0 || (s[k] = Sextet(c)) < 0) return false;
    }
    const uint32_t v = (uint32_t(s[0]) << 18) | (uint32_t(s[1]) << 12) | (uint32_t(s[2]) << 6) | uint32_t(s[3]);
    out->push_back(static_cast<char>(v >> 16));
    if (pad < 2) out->push_back(static_cast<char>((v >> 8) & 0xFF));
    if (pad < 1) out->push_back(static_cast<char>(v & 0xFF));
  }
  return true;
}

class ResidualStoreFace final : public THostTearOff<IResidualStore, IAuxiliaryState> {
 public:
  using THostTearOff::THostTearOff;

  HRESULT GetEpochCount(uint32_t* count) override {
    if (count == nullptr) return E_POINTER;
    *count = Host().Store().ElementCount(Row());
    return S_OK;
  }
  HRESULT AddEpoch(const uint8_t* record, uint32_t length) override {
    if (record == nullptr) return E_POINTER;
    // The head's size is tested first because bytes 8 and 9 hold the entry counts and must exist
    // before they are read. Counts of 3 and 2 need 20 + 8 × 5 = 60 bytes.
    if (length < kResidualEpochHeadBytes ||
        length != kResidualEpochHeadBytes + kResidualEntryBytes * (uint32_t{record[8]} + record[9]))
      return E_INVALIDARG;
    const std::string text = ToBase64(record, length);
    THostStore& store = Host().Store();
    // The index equal to the present count appends. The size takes in the closing null, which
    // GetItem cuts off again with strnlen.
    store.SetElement(Row(), store.ElementCount(Row()), text.c_str(), static_cast<uint32_t>(text.size() + 1));
    return S_OK;
  }
  HRESULT RemoveAll() override {
    // Without a current context there is nothing to record the change in, and an empty row has
    // nothing to undo; both take the direct way.
    if (CurrentContext() == nullptr || Host().Store().ElementCount(Row()) == 0) return RemoveAllItems();
    return Host().ReplaceElements(kPropResiduals, {});
  }

  HRESULT GetItemCount(uint32_t* count) override { return GetEpochCount(count); }
  HRESULT AddItem(const uint8_t* data, uint32_t length) override { return AddEpoch(data, length); }
  // A snapshot being put back, whose own undo holds the records.
  HRESULT RemoveAllItems() override {
    Host().Store().ClearValues(Row());
    return S_OK;
  }
  HRESULT GetItem(uint32_t index, uint8_t* buffer, uint32_t capacity, uint32_t* length) override {
    if (length == nullptr) return E_POINTER;
    *length = 0;
    const THostStore& store = Host().Store();
    if (index >= store.ElementCount(Row())) return E_INVALIDARG;
    const THostElement e = store.Element(Row(), index);
    std::string record;
    const char* text = static_cast<const char*>(e.data);
    if (!e.present() || !FromBase64(std::string_view(text, strnlen(text, e.size)), &record))
      return STG_E_DOCFILECORRUPT;
    *length = static_cast<uint32_t>(record.size());
    // The length is already set here, so a caller can ask with a null buffer, get S_FALSE and the
    // size, and call again.
    if (buffer == nullptr || capacity < record.size()) return S_FALSE;
    std::memcpy(buffer, record.data(), record.size());
    return S_OK;
  }

 private:
  THostObject& Host() const { return *static_cast<THostObject*>(Object()->GetMapObject()); }
  uint8_t Row() const { return static_cast<uint8_t>(Host().RowIndex(kPropResiduals)); }

};

}  // namespace

HRESULT CreateResidualStoreFace(IPropertyObject* observation, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (observation == nullptr) return E_POINTER;
  auto* face = new ResidualStoreFace(observation);
  HRESULT hr = face->QueryInterface(iid, out);
  // Gives up the creating reference; the one QueryInterface took keeps the face, and a refused
  // interface leaves none.
  face->Release();
  return hr;
}
