// Which type code and element size each held type travels with, and how it
// is held. Stored layouts use Windows widths: `long` and `unsigned long` are
// 4-byte values there, so their values hold 32-bit integers here; a set
// pointer is as wide as a pointer of this build.
#pragma once

#include <cstdint>

#include "platform/com/com.h"
#include "platform/framework/bin_value.h"
#include "platform/objcore/gps_time.h"

struct IPropertyObjectSet;

template <class T>
struct BinValueKind;  // one specialisation per held type

template <class Held, uint32_t Type>
struct BinValueKindOf {
  using held_type = Held;
  static constexpr uint32_t type = Type;
  static constexpr uint32_t size = sizeof(Held);
};

template <> struct BinValueKind<double> : BinValueKindOf<double, kBinFloat> {};
template <> struct BinValueKind<float> : BinValueKindOf<float, kBinFloat> {};
template <> struct BinValueKind<int> : BinValueKindOf<int32_t, kBinRecord> {};
template <> struct BinValueKind<long> : BinValueKindOf<int32_t, kBinSigned> {};
template <> struct BinValueKind<unsigned long> : BinValueKindOf<uint32_t, kBinUnsigned> {};
template <> struct BinValueKind<unsigned short> : BinValueKindOf<uint16_t, kBinUnsigned> {};
template <> struct BinValueKind<unsigned char> : BinValueKindOf<uint8_t, kBinUnsigned> {};
template <> struct BinValueKind<bool> : BinValueKindOf<bool, kBinUnsigned> {};
template <> struct BinValueKind<GUID> : BinValueKindOf<GUID, kBinRecord> {};
template <> struct BinValueKind<TGPSTime> : BinValueKindOf<TGPSTime, kBinRecord> {};
template <> struct BinValueKind<TGPSTimeNS> : BinValueKindOf<TGPSTimeNS, kBinRecord> {};
template <> struct BinValueKind<IPropertyObjectSet*> : BinValueKindOf<IPropertyObjectSet*, kBinRecord> {};

static_assert(BinValueKind<long>::size == 4 && BinValueKind<unsigned long>::size == 4);
static_assert(BinValueKind<bool>::size == 1 && BinValueKind<GUID>::size == 16);
static_assert(BinValueKind<IPropertyObjectSet*>::size == sizeof(void*));
