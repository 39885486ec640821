// Encoding one class stream in the compact layout: each property shape
// (id, kind, value type) is defined once, where the stream first needs it;
// numbers are variable-length, handles differences to the column's last
// one, and a value equal to its column's last one is a single byte.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/framework/objstore/byte_codec.h"
#include "platform/framework/stored_value.h"

class ClassStreamEncoder {
 public:
  explicit ClassStreamEncoder(const CLSID& clsid);

  // An object stored by its key only.
  void ByName(uint32_t handle, std::string_view key);
  // An object stored in full: its records follow, then EndObject.
  void BeginObject(uint32_t handle);
  void Value(int32_t id, const std::vector<TStoredBinValue>& elements);
  void Reference(int32_t id, uint32_t handle);
  // A set's members or owned objects (kRecordSet, kRecordOwned), in order.
  void Handles(int32_t id, uint8_t kind, const std::vector<uint32_t>& handles);
  void EndObject();

  uint32_t count() const { return count_; }
  // The finished stream; the encoder is spent.
  std::vector<uint8_t> Finish();

 private:
  struct Column {
    int32_t id;
    uint8_t kind;
    _bin_value_descr descr;
    std::vector<uint8_t> last_payload;
    int64_t last_handle = 0;
  };
  // The column of a shape, defined in the record key when it is new.
  Column& Key(int32_t id, uint8_t kind, const _bin_value_descr& descr, bool repeat_possible);
  void Element(ByteWriter& w, const TStoredBinValue& v, const _bin_value_descr& d);
  void Handle(Column& c, uint32_t handle);

  ByteWriter stream_;
  ByteWriter records_;  // of the object being encoded
  ByteWriter payload_;
  std::vector<Column> columns_;
  uint64_t record_count_ = 0;
  int64_t previous_handle_ = 0;
  uint32_t handle_ = 0;
  uint32_t count_ = 0;
};
