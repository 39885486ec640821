// The job-type row of the project's property sheet: the "Remote access"
// switch and the button that opens the remote users dialog.
#pragma once

#include "platform/dialogs/basic_elements.h"
#include "platform/dialogs/element_creators.h"
#include "platform/framework/posts.h"
#include "platform/framework/wrappers.h"

class CServerTypeDialogElem : public CContainerDialogElem, public TPOPostTarget {
 public:
  CServerTypeDialogElem(YString name, int32_t id, IPropertyObject* project, POExecutionContext* ctx,
                        IUnknown* environment);
  ~CServerTypeDialogElem() override;

  // Writes the job type only when the switch no longer says what the job
  // is, so an untouched row keeps a job type of its own (a client job
  // stays one).
  bool SaveData() override;
  // The switch disagrees with the job's type: ticked for a standalone job,
  // unticked for a server or client job; a type it cannot show always.
  bool IsChanged() const;
  bool CreateElem(HWND parent) override;
  bool OnCommand(int32_t id, int32_t code) override;
  HRESULT ReceivePostC(const TModifyPost&) override { return S_OK; }

  CCheckDialogElem* GetRemoteAccessBox() const { return remote_access_; }
  CButtonDialogElem* GetRemoteUsersButton() const { return remote_users_; }
  // Enables the two controls as the job and the remote client allow.
  void UpdateCommandState();

 private:
  uint32_t JobType() const;
  void OpenRemoteUsers();

  ComPtr<IUnknown> environment_;
  TPropertyObjectEventsImpl events_{this};
  TComPropertyObject project_;
  POExecutionContext* ctx_;
  CCheckDialogElem* remote_access_ = nullptr;
  CButtonDialogElem* remote_users_ = nullptr;
};

// The job type's element creator: in the properties dialog the row above
// for one job, anywhere else the framework's own creators.
class CServerTypePropertyDialogElemCreator : public TPropertyDialogElemCreator {
 public:
  CServerTypePropertyDialogElemCreator() = default;
  CServerTypePropertyDialogElemCreator(const CServerTypePropertyDialogElemCreator&) = default;
  CServerTypePropertyDialogElemCreator& operator=(const CServerTypePropertyDialogElemCreator&) = default;

  HRESULT create_element(IPropertyObjectSet* set, int32_t target, int32_t id, uint32_t flags, IUnknown* environment,
                         POExecutionContext* ctx, IDialogElement** out) override;

 private:
  TObjListPropertyDialogElemCreator object_list_{nullptr, 0, true, nullptr};
  TStdPropertyDialogElemCreator standard_{nullptr, true};
};
