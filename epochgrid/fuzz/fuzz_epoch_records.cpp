// Any bytes as raw epoch records behind a raw-data source, and a flag
// array of the occupation: loading, every cell text, sorting by every
// position both ways, drawing, and enabling and disabling every row of
// both lists must end without a fault; no list shows more than 24
// satellites a record, and the contents rows stay within 3 per satellite.
#include <algorithm>
#include <cstring>
#include <vector>

#include "epochgrid/fuzz/fuzz_harness.h"
#include "framework/values/typed_value.h"
#include "platform/host/host_calls.h"
#include "platform/host/objects/host_classes.h"

using namespace epochgrid;
using namespace epochgrid::fuzzing;

namespace {

// Serves the records vector as a raw source. Only counting and reading work; the other calls
// answer E_NOTIMPL.
class FakeRawSource : public TComObjectRoot, public IRawEpochSource {
 public:
  virtual ~FakeRawSource() = default;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) { return kv::QueryInterfaceList<IRawEpochSource>(this, iid, ppv); }
  HRESULT GetEpochCount(uint32_t* count) override {
    *count = static_cast<uint32_t>(records.size());
    return S_OK;
  }
  HRESULT Reserved2() override { return E_NOTIMPL; }
  HRESULT Reserved3() override { return E_NOTIMPL; }
  HRESULT Reserved4() override { return E_NOTIMPL; }
  // Takes one record per call and copies it whole, so `out` must have room for the 2216 bytes the
  // fuzz target gives each record.
  HRESULT ReadEpochs(uint32_t first, uint32_t count, uint32_t, uint32_t, uint32_t, uint8_t* out) override {
    if (first >= records.size() || count != 1) return E_INVALIDARG;
    std::memcpy(out, records[first].data(), records[first].size());
    return S_OK;
  }
  HRESULT SatelliteMask(uint8_t, uint64_t*) override { return E_NOTIMPL; }
  std::vector<std::vector<uint8_t>> records;
};

// Overrides RawSource so that the list reads its epochs from the fake source given here.
class FuzzEpochList : public CEpochListCtrl {
 public:
  FuzzEpochList(IPropertyObject* occupation, IUnknown* env, IRawEpochSource* source)
      : CEpochListCtrl(occupation, env), source_(source) {}

 protected:
  ComPtr<IRawEpochSource> RawSource() const override { return source_; }

 private:
  ComPtr<IRawEpochSource> source_;
};

// Runs one list through its text, sorting, drawing and command paths. Columns and positions run
// from -1 to the column count, so both ends also try an index just outside the range.
void Exercise(CEpochListBase& list) {
  const int32_t columns = list.GetColumnCount(true);
  for (int32_t row = 0; row < list.GetItemCount(); ++row)
    for (int32_t c = -1; c <= columns; ++c) list.GetItemText(row, c);
  for (int32_t position = -1; position <= columns; ++position) {
    // The same position is sorted twice in a row so that the second call can take the opposite
    // direction.
    list.SortByColumn(position);
    list.SortByColumn(position);
  }
  CRecordingDC dc;
  // Index -1 selects every row, so the commands below act on the whole list.
  list.SetItemState(-1, LVIS_SELECTED, LVIS_SELECTED);
  list.Paint(dc);
  list.RunCommand(kCmdDisable);
  list.RunCommand(kCmdEnable);
  list.RunCommand(kCmdCopy);
}

}  // namespace

// The input is read in order: flag count, flags, record count, then the records' bytes. A first
// byte of 2, for example, means 32 flags.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Harness& h = Setup();
  Bytes in(data, size);
  ComPtr<IPropertyObject> occupation;
  KVCoGetNewObj(CLSID_HostGpsOccupation, h.env.Get(), &occupation);
  // The flag array first: a length byte (times 16) and its bytes.
  const uint32_t flags = in.Byte() * 16u;
  if (flags > 0) TComPropertyObject(occupation.Get()).set_value_dims(kPropSatelliteEpochFlags, flags, false, nullptr);
  for (uint32_t i = 0; i < flags; ++i)
    SetSatelliteEpochFlag(TComPropertyObject(occupation.Get()), i, in.Byte(), nullptr);
  auto* source = new TComObject<FakeRawSource>();
  // Holds a reference while the raw pointer is still used to add records.
  ComPtr<IRawEpochSource> keep(source);
  const uint32_t count = std::min<uint32_t>(in.Byte(), 8);
  for (uint32_t r = 0; r < count; ++r) {
    // Input that runs short leaves zeros. With 3000 bytes left, the first record takes 2216, the
    // second 784 and the rest of it stays zero.
    std::vector<uint8_t> record(2216, 0);
    const size_t n = std::min<size_t>(in.Left(), record.size());
    std::memcpy(record.data(), in.Here(), n);
    in.Skip(n);
    source->records.push_back(std::move(record));
  }
  {
    // The inner scope destroys both lists before the occupation they refer to is destroyed.
    FuzzEpochList epochs(occupation.Get(), h.env.Get(), source);
    CEpochContentsListCtrl contents(h.env.Get());
    epochs.SetContentsList(&contents);
    // The id matters: the parent's procedure frees rows of id 1 as epoch rows and those of other
    // ids as contents rows.
    epochs.Create(WS_CHILD | LVS_REPORT, CRect(), h.parent, 1);
    contents.Create(WS_CHILD | LVS_REPORT, CRect(), h.parent, 2);
    epochs.SetExtendedStyle(0x31, 0x31);
    contents.SetExtendedStyle(0x31, 0x31);
    epochs.Rebuild(true);
    // Covers a rebuild before any epochs have been set.
    contents.Rebuild(true);
    Require(epochs.GetItemCount() == static_cast<int32_t>(count));
    Exercise(epochs);
    std::vector<TEpochItem*> chosen;
    uint32_t satellites = 0;
    for (int32_t r = 0; r < epochs.GetItemCount(); ++r) {
      auto* item = reinterpret_cast<TEpochItem*>(epochs.GetItemData(r));
      chosen.push_back(item);
      Require(item->record->SatelliteCount() <= 24);
      satellites += item->record->SatelliteCount();
    }
    contents.SetEpochs(occupation.Get(), chosen, count);
    contents.Rebuild(true);
    // With 8 records of 24 satellites the limit is 576 rows.
    Require(contents.GetItemCount() <= static_cast<int32_t>(3 * satellites));
    Exercise(contents);
    epochs.Rebuild(false);  // a reload empties the contents pane first
    Require(contents.GetItemCount() == 0);
    h.Pump();
  }
  occupation->DestroyObject(false, nullptr);
  // Handles messages still queued, since the harness and its windows serve the next input too.
  h.Pump();
  return 0;
}
