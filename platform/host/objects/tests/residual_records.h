// Test helper: the records an object's auxiliary state holds (a GPS
// observation's residual epochs), read through IAuxiliaryState.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "platform/framework/object_stream.h"

using ResidualRecords = std::vector<std::vector<uint8_t>>;

inline ResidualRecords AuxiliaryRecordsOf(IPropertyObject* o) {
  ComPtr<IAuxiliaryState> aux;
  EXPECT_EQ(o->QueryInterface(IID_OF(IAuxiliaryState), aux.AsVoidOut()), S_OK);
  ResidualRecords records;
  uint32_t count = 0;
  if (aux) aux->GetItemCount(&count);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t length = 0;
    EXPECT_EQ(aux->GetItem(i, nullptr, 0, &length), S_FALSE) << "a null buffer asks for the size";
    std::vector<uint8_t> r(length);
    EXPECT_EQ(aux->GetItem(i, r.data(), length, &length), S_OK);
    records.push_back(std::move(r));
  }
  return records;
}
