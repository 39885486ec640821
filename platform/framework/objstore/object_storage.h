// The framework's object storage: a graph of property objects written into
// the streams of a compound-file storage and read back (FORMAT.md gives the
// bytes). Each object is stored once under its handle; references and set
// memberships are stored as handles, values by property id with their type.
// Objects of a class that keeps its own collection and are reached only by
// a plain reference (users and groups referred to from a job) are stored by
// their key and bound again to the collection's member of that key.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/framework/commands/object_handles.h"
#include "platform/framework/objstore/result_functor.h"
#include "platform/framework/parser_callback.h"
#include "platform/framework/property_object.h"
#include "platform/storage/storage.h"

// Answers the object to read a stored object of a class into (add-referenced),
// or null to let the reader make a new one.
using TObjectCreator = yq_std::result_functor<IPropertyObject*, const CLSID&>;

// Names of the streams in the storage.
inline constexpr char16_t kObjectDirectoryStream[] = u"Object Classes";
// The objects of the n-th class of the directory (n from 1) are in "Class n".
inline constexpr char16_t kClassStreamPrefix[] = u"Class ";

// The objects of a class this build does not know, as a read found them: the
// class's id, its type name and object count as the directory lists them,
// and its class stream's bytes. A job keeps them so that its writes store
// them again unchanged, with their values and their links to the job's
// other objects, whose handles a job keeps from read to write.
struct TUnknownClassStream {
  CLSID clsid{};
  YString name;
  uint32_t count = 0;
  std::vector<uint8_t> bytes;
};
using TUnknownClassStreams = std::vector<TUnknownClassStream>;

// Writes the objects of `roots` and every object connected to them: their
// references, owners, owned members (50) and set members. Handles come from
// `handles` when given (an object keeps the handle it has there), else are
// counted from `next_handle`; either way `next_handle` ends past the highest
// handle written. With `assign_handles` each object also gets its handle
// (set_Handle). The other flags are accepted for the callers' argument
// lists and change nothing. Progress goes to the callback every 10,000
// objects; when it answers ShouldTerminated the write stops with E_ABORT
// and stores nothing. The classes of `unknown` (when given) are stored after
// the written ones, each stream as it was read.
HRESULT WriteAllConnectedObjectsToStorage(IPropertyObjectSet* roots, IStorage* storage, BOOL assign_handles,
                                          BOOL reserved1, uint32_t& next_handle, BOOL reserved2, BOOL reserved3,
                                          TParserCallBack* callback, IObjectHandleMap* handles, BOOL reserved4,
                                          const TUnknownClassStreams* unknown = nullptr);

// Reads every stored object. The creator is asked first for the object of
// each stored object's class; without an answer a new object of that class
// is made. Read objects go into `target` (when given) in stored order and
// into `handles` (when given) under their stored handles; with
// `assign_handles` each gets its stored handle (set_Handle). `next_handle`
// (when given) ends past the highest stored handle, and past every handle
// the objects of `unknown` refer to. Classes and properties this build does
// not know are skipped with a line to the callback and are no failure; with
// `unknown` the streams of such classes are kept there, whole. a damaged stream is (STG_E_DOCFILECORRUPT), and the objects of
// the other streams are still read. A storage without the object directory
// answers STG_E_DOCFILECORRUPT too. Last, each read object's LoadFinal runs
// once, in stored order, without context or notice; its failure is the
// answer when the reading itself went well. Objects stored by name are
// entered in `handles` under their stored handles too (their objects are
// the class collection's, so set_Handle leaves them as they are): a job
// keeps every handle from a read to its next write. Progress goes to the callback
// at each class stream and every 10,000 objects; when it answers
// ShouldTerminated the read stops with E_ABORT, handing over the objects
// made so far without their links and without LoadFinal.
HRESULT ReadObjectsFromStorage(IPropertyObjectSet* target, TObjectCreator* creator, IStorage* storage,
                               BOOL assign_handles, uint32_t* next_handle, BOOL reserved,
                               IObjectHandleMap* handles, TParserCallBack* callback,
                               TUnknownClassStreams* unknown = nullptr);
