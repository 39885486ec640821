// Decoding one class stream, of either layout, into calls on a sink: the
// objects in stored order, each followed by its records.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/framework/stored_value.h"

class ClassStreamSink {
 public:
  virtual ~ClassStreamSink() = default;
  // A new object; false stops the decoding (the read is being cancelled).
  virtual bool Object(uint32_t handle, bool by_name, std::string_view key) = 0;
  // A value of the object: one element, or one per index of a multi-valued
  // property. The sink may take the elements (the decoder makes new ones).
  virtual void Value(int32_t id, std::vector<TStoredBinValue>& elements) = 0;
  // A reference (one handle, 0 for none), a set or owned members (kRecordSet,
  // kRecordOwned) in their order.
  virtual void Links(int32_t id, uint8_t kind, const std::vector<uint32_t>& handles) = 0;
  // False for a sink that only checks the stream: values are then checked
  // without being made, and not handed over.
  virtual bool WantsValues() const { return true; }
};

// Decodes a whole class stream that the directory lists with `clsid` and
// `count` objects. False when the stream is damaged or the sink stopped it;
// the calls made before stand, so a stream is decoded once with a sink that
// keeps nothing, to check it, before it is decoded to be applied. Records
// of a kind this build does not know are stepped over.
bool DecodeClassStream(const uint8_t* data, size_t size, const CLSID& clsid, uint32_t count,
                       ClassStreamSink& sink);
