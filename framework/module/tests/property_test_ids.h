// Class ids of the property-object classes of the test modules, and what
// those modules export for the tests to look inside.
#pragma once

#include "platform/com/com.h"

inline constexpr CLSID CLSID_GammaItem = MakeGuid("6B7A4001-0000-4000-8000-00000000D001");
inline constexpr CLSID CLSID_GammaFlaky = MakeGuid("6B7A4002-0000-4000-8000-00000000D002");
inline constexpr CLSID CLSID_GammaOptions = MakeGuid("6B7A4003-0000-4000-8000-00000000D003");
inline constexpr GUID LIBID_KvTestGamma = MakeGuid("6B7AF005-0000-4000-8000-00000000F005");
// A class no factory serves: its collection is the framework's own.
inline constexpr CLSID CLSID_KvTestShared = MakeGuid("6B7A4004-0000-4000-8000-00000000D004");
inline constexpr HRESULT kGammaInitRefused = MakeHResult(0x80040999u);

// Module exports (extern "C").
using KvTestFactoryFn = void* (*)();            // a static factory getter's answer
using KvTestSetFlakyFn = void (*)(int refuse);  // makes the flaky class's Init refuse
using KvTestCountFn = int (*)();
using KvTestClassCollectionFn = void* (*)(const GUID* clsid);  // an add-referenced IPropertyObjectSet
