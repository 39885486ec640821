// The stand-in project of the host with the sheet entries the project
// module gives it, the module's strings, and helpers to run its
// properties dialog on scripted answers.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/values/typed_value.h"
#include "platform/dialogs/properties_dialog.h"
#include "platform/framework/yqcom.h"
#include "platform/ui/prompt_script.h"

namespace kvproject::testing {

class ProjectDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  ComPtr<IPropertyObject> New(REFCLSID clsid);
  // The host's project (with the project's own sheet entries).
  ComPtr<IPropertyObject> NewProject();
  // The host's job (with the coordinate entries of the project's sheet),
  // holding a fresh grid-to-ground object in 30.
  ComPtr<IPropertyObject> NewJob();
  ComPtr<IPropertyObject> GridToGroundOf(IPropertyObject* project);
  static ComPtr<IPropertyObjectSet> SetOf(std::initializer_list<IPropertyObject*> objects);

  static void Answer(const std::string& caption, const char* answer);
  std::unique_ptr<CPropertiesDialog> MakeProperties(IPropertyObjectSet* set);
  // Runs the properties dialog ("Job") of a project or job on the answers
  // given so far.
  int32_t RunProperties(IPropertyObject* project);
  static std::vector<std::string> Warnings();
  size_t UndoSteps();

  static uint32_t U32(IPropertyObject* o, int32_t id);
  static bool Flag(IPropertyObject* o, int32_t id);
  static double Real(IPropertyObject* o, int32_t id);
  static HRESULT SetU32(IPropertyObject* o, int32_t id, uint32_t v);

  ComPtr<IUnknown> env_;
  std::vector<ComPtr<IPropertyObject>> made_;
};

}  // namespace kvproject::testing
