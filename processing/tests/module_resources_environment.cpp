// The processing module's resources (modules/processing/res, compiled into
// processing_tests) registered once for the whole binary, as the module
// registers them when it is loaded. What reads them once a process, such as
// the options' factory and its captions, reads the module's own texts
// whichever test comes first; tests had each registered a few strings of
// their own, and the first test to make the factory left its texts to every
// later one.
#include <gtest/gtest.h>

#include "framework/module/module_instance.h"
#include "framework/module/module_resources.h"
#include "platform/objcore/resources.h"

namespace {

class ModuleResources : public ::testing::Environment {
 public:
  void SetUp() override { RegisterModuleResources(GetModuleInstance(), KvModuleResources()); }
  void TearDown() override { UnregisterModuleResources(GetModuleInstance()); }
};

[[maybe_unused]] ::testing::Environment* const kModuleResources =
    ::testing::AddGlobalTestEnvironment(new ModuleResources);

}  // namespace
