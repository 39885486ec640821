#include "platform/framework/objstore/class_stream_encoder.h"

#include <algorithm>
#include <cstring>

#include "platform/framework/objstore/storage_format.h"

namespace {

constexpr size_t kCountAt = kClassHeadBytes - 4;  // of the head's object count

// The shape a column stores: a text's size is its own, none has none.
_bin_value_descr ShapeOf(const TStoredBinValue& v) {
  _bin_value_descr d = v.GetDescr();
  if (d.type == kBinText || d.type == kBinNone) d.size = 0;
  return d;
}

}  // namespace

ClassStreamEncoder::ClassStreamEncoder(const CLSID& clsid) {
  stream_.U32(kClassMagic);
  stream_.U16(kCompactFormatVersion);
  stream_.U16(0);
  stream_.Guid(clsid);
  stream_.U32(0);
}

void ClassStreamEncoder::ByName(uint32_t handle, std::string_view key) {
  stream_.SignedVarint(static_cast<int64_t>(handle) - previous_handle_);
  previous_handle_ = handle;
  stream_.Varint(1);
  stream_.ShortText(key);
  ++count_;
}

void ClassStreamEncoder::BeginObject(uint32_t handle) {
  handle_ = handle;
  records_.Clear();
  record_count_ = 0;
}

ClassStreamEncoder::Column& ClassStreamEncoder::Key(int32_t id, uint8_t kind, const _bin_value_descr& descr,
                                                    bool repeat) {
  ++record_count_;
  for (size_t i = 0; i < columns_.size(); ++i) {
    Column& c = columns_[i];
    if (c.id == id && c.kind == kind && c.descr == descr) {
      records_.Varint(((i + 1) << 1) | (repeat ? 1 : 0));
      return c;
    }
  }
  records_.Varint(0);
  records_.SignedVarint(id);
  records_.U8(kind);
  if (kind == kRecordValue || kind == kRecordValues) {
    records_.U8(static_cast<uint8_t>(descr.type));
    records_.Varint(descr.size);
    records_.Varint(descr.count);
  }
  columns_.push_back({id, kind, descr, {}, 0});
  return columns_.back();
}

void ClassStreamEncoder::Element(ByteWriter& w, const TStoredBinValue& v, const _bin_value_descr& d) {
  const char* data = static_cast<const char*>(v.GetData());
  if (d.type == kBinNone) return;
  if (d.type == kBinText) {
    w.ShortText(std::string_view(data ? data : "", data ? strnlen(data, v.GetByteSize()) : 0));
    return;
  }
  uint8_t bytes[8] = {};
  if (!IsVarintNumber(d)) {
    // A value shorter than its type says is padded, as a reader needs it whole.
    const size_t have = data ? std::min<size_t>(v.GetByteSize(), d.size) : 0;
    w.Bytes(data, have);
    for (size_t i = have; i < d.size; ++i) w.U8(0);
    return;
  }
  if (data) std::memcpy(bytes, data, std::min<size_t>(v.GetByteSize(), d.size));
  uint64_t raw = 0;
  for (unsigned i = 0; i < d.size; ++i) raw |= uint64_t{bytes[i]} << (8 * i);
  if (d.type == kBinUnsigned) {
    w.Varint(raw);
    return;
  }
  const unsigned shift = 64 - 8 * d.size;  // sign-extends from the value's width
  w.SignedVarint(static_cast<int64_t>(raw << shift) >> shift);
}

void ClassStreamEncoder::Value(int32_t id, const std::vector<TStoredBinValue>& elements) {
  const _bin_value_descr first = ShapeOf(elements[0]);
  bool same = first.type != kBinNone || elements.size() == 1;
  for (const auto& e : elements) same = same && ShapeOf(e) == first;
  const uint8_t kind = !same ? kRecordMixedValues : elements.size() == 1 ? kRecordValue : kRecordValues;
  const _bin_value_descr shape = same ? first : _bin_value_descr{};
  payload_.Clear();
  if (kind != kRecordValue) payload_.Varint(elements.size());
  for (const auto& e : elements) {
    const _bin_value_descr d = ShapeOf(e);
    if (kind == kRecordMixedValues) {
      payload_.U8(static_cast<uint8_t>(d.type));
      payload_.Varint(d.size);
      payload_.Varint(d.count);
    }
    Element(payload_, e, d);
  }
  // Find the column first to compare with its last value.
  size_t at = 0;
  while (at < columns_.size() &&
         !(columns_[at].id == id && columns_[at].kind == kind && columns_[at].descr == shape))
    ++at;
  const bool repeat = at < columns_.size() && columns_[at].last_payload == payload_.bytes();
  Column& c = Key(id, kind, shape, repeat);
  if (repeat) return;
  records_.Bytes(payload_.bytes().data(), payload_.size());
  c.last_payload = payload_.bytes();
}

void ClassStreamEncoder::Handle(Column& c, uint32_t handle) {
  records_.SignedVarint(static_cast<int64_t>(handle) - c.last_handle);
  c.last_handle = handle;
}

void ClassStreamEncoder::Reference(int32_t id, uint32_t handle) {
  Handle(Key(id, kRecordReference, {}, false), handle);
}

void ClassStreamEncoder::Handles(int32_t id, uint8_t kind, const std::vector<uint32_t>& handles) {
  Column& c = Key(id, kind, {}, false);
  records_.Varint(handles.size());
  for (uint32_t h : handles) Handle(c, h);
}

void ClassStreamEncoder::EndObject() {
  stream_.SignedVarint(static_cast<int64_t>(handle_) - previous_handle_);
  previous_handle_ = handle_;
  stream_.Varint(record_count_ << 1);
  stream_.Bytes(records_.bytes().data(), records_.size());
  ++count_;
}

std::vector<uint8_t> ClassStreamEncoder::Finish() {
  stream_.PatchU32(kCountAt, count_);
  return stream_.Release();
}
