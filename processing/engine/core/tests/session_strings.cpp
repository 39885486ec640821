/*
 * Supplies a fixed table of the module's texts for as long as a SessionStrings object lives: the
 * constructor registers the table for the module instance and the destructor removes it. Code that
 * looks up a string by number therefore has to run within that lifetime.
 */
#include "processing/engine/core/tests/session_strings.h"

#include <iterator>

#include "framework/module/module_instance.h"
#include "platform/objcore/resources.h"

namespace kvprocessing::testing {
namespace {

// The size leaves out the terminating zero, so "inverted" is entered with 8 bytes. It comes from
// sizeof, so the text must be a literal; a pointer would give the size of the pointer.
#define KV_STRING(id, text) {"STRING", id, LANG_NEUTRAL_ID, reinterpret_cast<const unsigned char*>(text), sizeof(text) - 1}
// The numbers have to agree with the constants the sessions use, such as 121 for kRms, and the
// placeholders with the arguments formatted into them.
const ResourceEntry kStrings[] = {
    KV_STRING(100, "Omnisat PostProcessing"),
    KV_STRING(115, "Can not create control window for processing"),
    KV_STRING(116, "Occupation Filtering..."),
    KV_STRING(117, "Can not create RXD export session"),
    KV_STRING(118, "Occupation: "),
    KV_STRING(119, "Create temporary processing files in %s"),
    KV_STRING(120, "Filtering data"),
    KV_STRING(121, " RMS=%.3f "),
    KV_STRING(122, " x=%.3f y=%.3f z=%.3f"),
    KV_STRING(123, "Failed to register control message.\nNo communication with engines will be possible.\n"
                   "You will have to figure out when processing is finished."),
    KV_STRING(127, "Import processing result from %s"),
    KV_STRING(136, "inverted"),
    KV_STRING(137, "Vector[%s:%d]: dx=%.3f dy=%.3f dz=%.3f %s"),
    KV_STRING(138, "Base[%s:%d]: x=%.3f y=%.3f z=%.3f Rover[%s:%d]: x=%.3f y=%.3f z=%.3f"),
    KV_STRING(140, "Can not process any of %d vectors"),
    KV_STRING(141, "Processed %d vectors from %d"),
    KV_STRING(142, "Point [%s:%d]: x=%.3f y=%.3f z=%.3f"),
    KV_STRING(144, "Run Static processing..."),
    KV_STRING(145, "Run Stop&Go processing..."),
    KV_STRING(146, "Run Kinematic processing..."),
    KV_STRING(192, " (Ignored for fixed point)"),
    KV_STRING(205, " - failed to filtering"),
    KV_STRING(240, "Waiting for another processing to finish..."),
};
#undef KV_STRING
// Registration receives the address of this table, so it has static storage and outlives every
// SessionStrings object a test creates.
const ResourceTable kTable{kStrings, std::size(kStrings)};

}  // namespace

SessionStrings::SessionStrings() { RegisterModuleResources(GetModuleInstance(), &kTable); }
SessionStrings::~SessionStrings() { UnregisterModuleResources(GetModuleInstance()); }

}  // namespace kvprocessing::testing
