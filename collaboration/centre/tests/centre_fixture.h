// The VumoData module with the chat emptied after each test, a parent
// window for elements, and a job named "Survey" as this station's name.
#pragma once

#include "collaboration/messages/tests/message_fixture.h"
#include "framework/module/module_instance.h"
#include "framework/module/module_resources.h"
#include "platform/host/host_environment.h"
#include "platform/host/objects/host_classes.h"
#include "platform/ui/clock.h"
#include "platform/ui/messages.h"
#include "platform/ui/prompt_script.h"
#include "platform/ui/window.h"

class CentreTest : public MessagesTest {
 protected:
  void SetUp() override {
    MessagesTest::SetUp();
    // Elements made here run this binary's copy of the module code: give
    // it the module's strings and pictures.
    RegisterModuleResources(GetModuleInstance(), KvModuleResources());
    kvui::SetClock(std::make_shared<kvui::VirtualClock>(1000000, true));
    kvui::ResetPromptScript();
    // A project environment, as the message centre runs in: its job
    // "/data/jobs/Survey.job" names this station.
    env_.Reset();
    ASSERT_EQ(KVCoCreateHostEnvironment(nullptr, nullptr, &root_), S_OK);
    ASSERT_EQ(KVCoGetNewObj(CLSID_HostProject, root_.Get(), &project_), S_OK);
    ASSERT_EQ(SetText(project_.Get(), 1, "/data/jobs/Survey.job"), S_OK);
    ASSERT_EQ(KVCoCreateProjectEnvironment(root_.Get(), project_.Get(), &env_), S_OK);
    parent_ = CreateWindow("Parent", "", WS_VISIBLE, CRect(0, 0, 800, 600), nullptr, 0, DefWindowProc);
  }
  void TearDown() override {
    if (IsWindow(parent_)) DestroyWindow(parent_);
    env_.Reset();
    if (project_) project_->DestroyObject(0, nullptr);
    project_.Reset();
    root_.Reset();
    kvui::ResetPromptScript();
    MessagesTest::TearDown();
    kvui::SetClock(nullptr);
  }
  // Handles what is queued for this thread (posted messages, due timers).
  static void Pump() {
    MSG msg;
    while (PeekMessage(&msg, PM_REMOVE)) DispatchMessage(&msg);
  }
  std::vector<MessageFields> Outgoing() {
    std::vector<MessageFields> found;
    ComPtr<IPropertyObjectSet> messages = Collection(CLSID_MsgUser_Message);
    for (uint32_t i = 0; i < messages->count(); ++i) {
      ComPtr<IPropertyObject> m;
      messages->get_at(i, &m);
      MessageFields fields = ReadMessage(m.Get());
      if (fields.direction == kMessageOutgoing) found.push_back(fields);
    }
    return found;
  }

  HWND parent_ = nullptr;
  ComPtr<IUnknown> root_;
  ComPtr<IPropertyObject> project_;
};
