#include "platform/framework/objstore/class_stream_decoder.h"

#include "platform/framework/objstore/byte_codec.h"
#include "platform/framework/objstore/storage_format.h"

namespace {

// ---- version 1: fixed-width fields ---------------------------------------

bool FixedElement(ByteReader& r, TStoredBinValue* out) {
  _bin_value_descr d;
  d.type = r.U32();
  d.size = r.U32();
  d.count = r.U32();
  std::string_view bytes = r.Text(r.left());
  if (!r.ok() || d.type > kBinText) return false;
  if (d.type == kBinNone) {
    *out = TStoredBinValue();
    return bytes.empty();
  }
  if (d.type == kBinText) {
    if (d.size != 0) return false;
    *out = TStoredBinValue::Text(bytes);
    return true;
  }
  if (d.size == 0 || d.size > kMaxFixedValueBytes || bytes.size() != d.size) return false;
  *out = TStoredBinValue(d, bytes.data());
  return true;
}

bool FixedHandles(ByteReader& r, std::vector<uint32_t>* out) {
  const uint32_t n = r.U32();
  if (!r.ok() || n > r.left() / 4) return false;
  out->clear();
  for (uint32_t i = 0; i < n; ++i) out->push_back(r.U32());
  return r.ok();
}

bool FixedRecord(ByteReader& r, ClassStreamSink& sink, std::vector<TStoredBinValue>& elements,
                 std::vector<uint32_t>& handles) {
  const int32_t id = r.I32();
  const uint8_t kind = r.U8();
  const uint32_t length = r.U32();
  if (!r.ok() || length > r.left()) return false;
  ByteReader p = r.Sub(length);
  switch (kind) {
    case kRecordValue: {
      const uint32_t n = p.U32();
      // Each element takes at least 16 bytes, which bounds the count.
      if (!p.ok() || n == 0 || n > p.left() / 16) return false;
      elements.resize(n);
      for (auto& e : elements)
        if (!FixedElement(p, &e)) return false;
      if (!p.AtEnd()) return false;
      sink.Value(id, elements);
      return true;
    }
    case kRecordReference:
      handles.assign(1, p.U32());
      break;
    case kRecordSet:
    case kRecordOwned:
      if (!FixedHandles(p, &handles)) return false;
      break;
    default:
      return true;  // a newer build's kind, stepped over
  }
  if (!p.AtEnd()) return false;
  sink.Links(id, kind, handles);
  return true;
}

bool DecodeFixed(ByteReader& r, uint32_t count, ClassStreamSink& sink) {
  // Each object takes at least 9 bytes.
  if (count > r.left() / 9) return false;
  std::vector<TStoredBinValue> elements;
  std::vector<uint32_t> handles;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t handle = r.U32();
    const uint8_t form = r.U8();
    if (!r.ok() || handle == 0) return false;
    if (form == kFormByName) {
      std::string_view key = r.Text(r.left());
      if (!r.ok() || !sink.Object(handle, true, key)) return false;
      continue;
    }
    if (form != kFormFull) return false;
    const uint32_t n = r.U32();
    // Each record takes at least 9 bytes.
    if (!r.ok() || n > r.left() / 9 || !sink.Object(handle, false, {})) return false;
    for (uint32_t k = 0; k < n; ++k)
      if (!FixedRecord(r, sink, elements, handles)) return false;
  }
  return r.AtEnd();
}

// ---- version 2: a table of property shapes, variable-length numbers -------

struct Column {
  int32_t id = 0;
  uint8_t kind = 0;
  _bin_value_descr descr{};
  size_t last_payload = SIZE_MAX;  // where the column's last value was written in full
  int64_t last_handle = 0;         // handles are stored as differences to the one before
};

bool IsValueKind(uint8_t kind) { return kind == kRecordValue || kind == kRecordValues || kind == kRecordMixedValues; }
bool IsLinkKind(uint8_t kind) { return kind == kRecordReference || kind == kRecordSet || kind == kRecordOwned; }

bool ValidShape(const _bin_value_descr& d) {
  if (d.type > kBinText) return false;
  if (d.type == kBinNone || d.type == kBinText) return d.size == 0;
  return d.size != 0 && d.size <= kMaxFixedValueBytes;
}

bool ReadShape(ByteReader& r, _bin_value_descr* d) {
  d->type = r.U8();
  d->size = r.Varint32();
  d->count = r.Varint32();
  return r.ok() && ValidShape(*d);
}

// With no `out` the element is only checked.
bool CompactElement(ByteReader& r, const _bin_value_descr& d, TStoredBinValue* out) {
  if (d.type == kBinNone) {
    if (out != nullptr) *out = TStoredBinValue();
    return true;
  }
  if (d.type == kBinText) {
    std::string_view text = r.ShortText();
    if (out != nullptr) *out = TStoredBinValue::Text(text);
    return r.ok();
  }
  if (!IsVarintNumber(d)) {
    std::string_view bytes = r.Bytes(d.size);
    if (!r.ok()) return false;
    if (out != nullptr) *out = TStoredBinValue(d, bytes.data());
    return true;
  }
  const unsigned bits = 8 * d.size;
  uint64_t raw;
  if (d.type == kBinSigned) {
    const int64_t v = r.SignedVarint();
    if (bits < 64 && (v < -(int64_t{1} << (bits - 1)) || v >= (int64_t{1} << (bits - 1)))) return false;
    raw = static_cast<uint64_t>(v);
  } else {
    raw = r.Varint();
    if (bits < 64 && raw >> bits != 0) return false;
  }
  if (out == nullptr) return r.ok();
  uint8_t bytes[8] = {};
  for (unsigned i = 0; i < d.size; ++i) bytes[i] = static_cast<uint8_t>(raw >> (8 * i));
  *out = TStoredBinValue(d, bytes);
  return r.ok();
}

// With `keep` false the elements are only checked.
bool CompactValue(ByteReader& r, const Column& c, std::vector<TStoredBinValue>& elements, bool keep) {
  if (c.kind == kRecordValue) {
    if (!keep) return CompactElement(r, c.descr, nullptr);
    elements.resize(1);
    return CompactElement(r, c.descr, &elements[0]);
  }
  const uint32_t n = r.Varint32();
  // Every element of a column of several takes a byte or more, and every
  // element of mixed ones three or more.
  if (!r.ok() || n == 0 || n > r.left() / (c.kind == kRecordMixedValues ? 3 : 1)) return false;
  if (keep) elements.resize(n);
  for (uint32_t i = 0; i < n; ++i) {
    _bin_value_descr d = c.descr;
    if (c.kind == kRecordMixedValues && !ReadShape(r, &d)) return false;
    if (!CompactElement(r, d, keep ? &elements[i] : nullptr)) return false;
  }
  return true;
}

bool NextHandle(ByteReader& r, Column& c, std::vector<uint32_t>& handles) {
  const int64_t h = c.last_handle + r.SignedVarint();
  if (!r.ok() || h < 0 || h > int64_t{UINT32_MAX}) return false;
  c.last_handle = h;
  handles.push_back(static_cast<uint32_t>(h));
  return true;
}

bool DefineColumn(ByteReader& r, std::vector<Column>& columns) {
  Column c;
  const int64_t id = r.SignedVarint();
  c.kind = r.U8();
  if (!r.ok() || id < INT32_MIN || id > INT32_MAX) return false;
  c.id = static_cast<int32_t>(id);
  if (c.kind == kRecordValue || c.kind == kRecordValues) {
    if (!ReadShape(r, &c.descr)) return false;
    if (c.kind == kRecordValues && c.descr.type == kBinNone) return false;
  }
  columns.push_back(c);
  return true;
}

class CompactDecoder {
 public:
  CompactDecoder(const uint8_t* data, size_t size, ClassStreamSink& sink) : data_(data), size_(size), sink_(sink) {}

  bool Objects(ByteReader& r, uint32_t count) {
    // Each object takes at least two bytes.
    if (count > r.left() / 2) return false;
    int64_t previous = 0;
    for (uint32_t i = 0; i < count; ++i) {
      const int64_t handle = previous + r.SignedVarint();
      const uint64_t head = r.Varint();
      if (!r.ok() || handle <= 0 || handle > int64_t{UINT32_MAX}) return false;
      previous = handle;
      const uint64_t records = head >> 1;
      if ((head & 1) != 0) {
        std::string_view key = r.ShortText();
        if (!r.ok() || records != 0 || !sink_.Object(static_cast<uint32_t>(handle), true, key)) return false;
        continue;
      }
      // Each record takes at least a byte.
      if (records > r.left() || !sink_.Object(static_cast<uint32_t>(handle), false, {})) return false;
      for (uint64_t k = 0; k < records; ++k)
        if (!Record(r)) return false;
    }
    return r.AtEnd();
  }

 private:
  bool Record(ByteReader& r) {
    const uint64_t key = r.Varint();
    const bool repeat = (key & 1) != 0;
    uint64_t column = key >> 1;
    if (!r.ok()) return false;
    if (column == 0) {
      if (repeat || !DefineColumn(r, columns_)) return false;
      column = columns_.size();
    }
    if (column > columns_.size()) return false;
    Column& c = columns_[column - 1];
    if (IsValueKind(c.kind)) {
      const bool keep = sink_.WantsValues();
      if (!repeat) {
        c.last_payload = r.position();
        if (!CompactValue(r, c, elements_, keep)) return false;
      } else {
        // The same value as the column's last one: decoded again from there
        // (checked when it was read).
        if (c.last_payload == SIZE_MAX) return false;
        if (!keep) return true;
        ByteReader again(data_ + c.last_payload, size_ - c.last_payload);
        if (!CompactValue(again, c, elements_, true)) return false;
      }
      if (keep) sink_.Value(c.id, elements_);
      return true;
    }
    if (repeat) return false;
    if (!IsLinkKind(c.kind)) {
      // A newer build's kind: its length comes first.
      r.Skip(r.Varint32());
      return r.ok();
    }
    handles_.clear();
    const uint32_t n = c.kind == kRecordReference ? 1 : r.Varint32();
    if (!r.ok() || n > r.left()) return false;
    for (uint32_t i = 0; i < n; ++i)
      if (!NextHandle(r, c, handles_)) return false;
    sink_.Links(c.id, c.kind, handles_);
    return true;
  }

  const uint8_t* data_;
  size_t size_;
  ClassStreamSink& sink_;
  std::vector<Column> columns_;
  std::vector<TStoredBinValue> elements_;
  std::vector<uint32_t> handles_;
};

}  // namespace

bool DecodeClassStream(const uint8_t* data, size_t size, const CLSID& clsid, uint32_t count,
                       ClassStreamSink& sink) {
  ByteReader r(data, size);
  if (r.U32() != kClassMagic) return false;
  const uint16_t version = r.U16();
  r.U16();
  if (!(r.Guid() == clsid) || r.U32() != count || !r.ok()) return false;
  if (version == kFixedFormatVersion) return DecodeFixed(r, count, sink);
  if (version == kCompactFormatVersion) return CompactDecoder(data, size, sink).Objects(r, count);
  return false;
}
