// Shared by the options tests: the module's strings the options show, a
// host environment (the project's unit and precision options come from
// it), new options objects and a recorder of the posts they send.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/values/typed_value.h"
#include "platform/dialogs/properties_dialog.h"
#include "platform/framework/yqcom.h"
#include "processing/engine/options/option_ids.h"
#include "processing/engine/options/processing_options.h"

namespace kvprocessing::testing {

// Listens to one object and keeps the action of each post it sends.
class PostRecorder : public TPOPostTarget {
 public:
  explicit PostRecorder(IPropertyObject* object) { events_.Attach(object); }
  explicit PostRecorder(IPropertyClass* cls) : cls_(cls) { cls->AdvisePost(this); }
  ~PostRecorder() override {
    events_.DetachAll();
    if (cls_) cls_->UnadvisePost(this);
  }
  HRESULT ReceivePostC(const TModifyPost& post) override {
    actions.push_back(post.GetAction());
    objects.push_back(post.GetObject());
    return S_OK;
  }
  std::vector<int32_t> actions;
  std::vector<IUnknown*> objects;

 private:
  TPropertyObjectEventsImpl events_{this};
  ComPtr<IPropertyClass> cls_;
};

class OptionsTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  static ComPtr<IPropertyObject> NewOptions();
  static IPropertyObjectFactory* Factory() { return TProcessingOptions::OptionsFactory(); }
  static ComPtr<IPropertyObjectSet> SetOf(std::initializer_list<IPropertyObject*> objects);
  // The options' dialog on a set, built (and its windows created).
  std::unique_ptr<CPropertiesDialog> OpenDialog(IPropertyObjectSet* set);
  // The class object of an option's dialog property.
  static ComPtr<IPropertyClass> ClassOf(int32_t id);

  static double Real(IPropertyObject* o, int32_t id);
  static int64_t Int(IPropertyObject* o, int32_t id);
  static YString Text(IPropertyObject* o, int32_t id);

  ComPtr<IUnknown> env_;
};

// The text of a module string as the options load it.
YString StringOf(uint32_t id);

}  // namespace kvprocessing::testing
