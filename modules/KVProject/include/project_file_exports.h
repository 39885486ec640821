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
// Save into a new file that is never put over another, whether it is there
// when the save begins or another program makes it meanwhile: that file
// stays and the save answers STG_E_FILEALREADYEXISTS. The job's own file is
// saved as by Save.
inline constexpr char kKVProjectSaveAsNewFileExport[] = "KVProjectSaveAsNewFile";

// The objects of classes this build does not know that the job's file held,
// a class at a time (`index` from 0): the class's type name as the file
// gives it (valid while the job is) and its object count. The job keeps them
// as stored and its saves write them back; a copy or merge into another job
// cannot carry them. S_FALSE past the last class, E_INVALIDARG for an
// object that is no job of this module.
using KVProjectUnknownClassFn = HRESULT (*)(IPropertyObject* project, uint32_t index, const char** name,
                                            uint32_t* count);
inline constexpr char kKVProjectUnknownClassExport[] = "KVProjectUnknownClass";
