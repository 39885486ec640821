// The project's Load and Save with a callback for progress and messages,
// exported by name. A host that holds a job only through its interfaces
// (the command-line host) finds them in the loaded module with
// kv::LoadedModuleSymbol and reports the progress of large jobs; without
// them it has only IPersistFile, which reports nothing.
#pragma once

#include <cstdint>

#include "platform/com/com.h"
#include "platform/framework/parser_callback.h"

struct IPropertyObject;

// Both answer E_INVALIDARG when `project` is not a job of this module.
using KVProjectLoadFn = HRESULT (*)(IPropertyObject* project, const char16_t* name, uint32_t mode,
                                    TParserCallBack* callback);
using KVProjectSaveFn = HRESULT (*)(IPropertyObject* project, const char16_t* name, BOOL remember,
                                    TParserCallBack* callback);
inline constexpr char kKVProjectLoadExport[] = "KVProjectLoad";
inline constexpr char kKVProjectSaveExport[] = "KVProjectSave";
