/*
 * Drives the options dialog of picture items with scripted answers instead of a user. Open builds
 * the dialog for one or more engines, Answer queues what will be typed or clicked, and DoModal
 * then plays the queue, so answers must be queued before it is called. Value reads the result back
 * from the engine's own options, which shows what the dialog really stored.
 */
#include <gtest/gtest.h>

#include <memory>

#include "platform/dialogs/properties_dialog.h"
#include "platform/framework/wrappers.h"
#include "platform/ui/prompt_script.h"
#include "report_pictures_fixture.h"
#include "reports/engines/PlotReport/plot_report_ids.h"

namespace report_pictures {
namespace {

// The dialog finds its elements by these property ids, the same ones the options object uses.
constexpr int32_t kWidth = 10, kHeight = 11, kUseOriginalSize = 12;

class PictureOptionsDialog : public ReportPictures {
 protected:
  // The script is shared by the whole process, so leftover answers are dropped here before they
  // can reach another test.
  void TearDown() override {
    kvui::ResetPromptScript();
    ReportPictures::TearDown();
  }
  // The caller owns the returned dialog. Each engine is queried for IPropertyObject, since the
  // dialog edits property objects and not engines.
  std::unique_ptr<CPropertiesDialog> Open(std::initializer_list<IReportEngine*> engines) {
    TComPropertyObjectSet set = TComPropertyObjectSet::NewObj(1, false);
    for (IReportEngine* engine : engines) set.insert(ComPtr<IReportEngine>(engine).As<IPropertyObject>().Get(), false);
    CElementDialog* dialog = CreatePropertiesDialog(nullptr, "Options", set.get(), root_.Get(), false, 0, 0, nullptr);
    return std::unique_ptr<CPropertiesDialog>(static_cast<CPropertiesDialog*>(dialog));
  }
  static void Answer(const char* answer) { kvui::AddScriptedAnswer({"Options", std::nullopt, answer}); }
  static uint32_t Value(IReportEngine* engine, int32_t id) {
    // Zeroed first because a one-byte property fills just part of it.
    uint32_t value = 0;
    ComPtr<IReportEngine>(engine).As<IPropertyObject>()->get_Value_raw(id, &value, 0);
    return value;
  }
};

TEST_F(PictureOptionsDialog, OneItemShowsTheBoxWhichGreysTheSizesOutWhileTicked) {
  ComPtr<IReportEngine> engine = Engine(CLSID_MapViewReportEngine);
  auto dialog = Open({engine.Get()});
  ASSERT_TRUE(dialog);
  ASSERT_NE(dialog->GetPropertyElement(kUseOriginalSize), nullptr);
  Answer("Picture Width=640");  // greyed out: does not fit, the script ends in Cancel
  EXPECT_EQ(dialog->DoModal(), IDCANCEL);
  EXPECT_FALSE(dialog->GetPropertyElement(kWidth)->IsElemEnabled());
  EXPECT_FALSE(dialog->GetPropertyElement(kHeight)->IsElemEnabled());
  EXPECT_EQ(Value(engine.Get(), kWidth), 0u);

  // A cancelled dialog is not used again; the second round starts from a new one on the same
  // engine.
  dialog = Open({engine.Get()});
  Answer("Use Original Size");  // cleared: the sizes can be typed at once
  Answer("Picture Width=640");
  Answer("Picture Height=480");
  Answer("OK");
  EXPECT_EQ(dialog->DoModal(), IDOK);
  EXPECT_TRUE(dialog->GetPropertyElement(kWidth)->IsElemEnabled());
  EXPECT_EQ(Value(engine.Get(), kWidth), 640u);
  EXPECT_EQ(Value(engine.Get(), kHeight), 480u);
  // The flag is one byte wide, so the comparison is limited to that byte.
  EXPECT_EQ(Value(engine.Get(), kUseOriginalSize) & 0xFF, 0u);
}

// With two engines selected the element for the flag is missing altogether, not merely disabled.
TEST_F(PictureOptionsDialog, SeveralItemsShowTheSizesButNoBox) {
  ComPtr<IReportEngine> first = Engine(CLSID_CADViewReportEngine);
  ComPtr<IReportEngine> second = Engine(CLSID_CADViewReportEngine);
  auto dialog = Open({first.Get(), second.Get()});
  ASSERT_TRUE(dialog);
  EXPECT_NE(dialog->GetPropertyElement(kWidth), nullptr);
  EXPECT_NE(dialog->GetPropertyElement(kHeight), nullptr);
  EXPECT_EQ(dialog->GetPropertyElement(kUseOriginalSize), nullptr);
}

}  // namespace
}  // namespace report_pictures
