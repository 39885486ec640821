// The vector creator: the processing engine's agent that keeps a job's GPS
// observations in step with its GPS occupations and with the processing
// options. When occupations come, go or change it re-classifies their file
// group (static, kinematic, stop-and-go), drops the observations that no
// longer hold and builds those that now hold; when the options that govern
// pairing change it re-checks every observation; it keeps static vectors
// in point-name order and the engine's occupation index current.
//
// It works only from notifications on the user-interface thread (a closing
// context, an options post) and writes in the context current then, so
// its changes undo with the user's change that caused them.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "framework/module/com_object.h"
#include "platform/framework/environment.h"
#include "platform/framework/posts.h"
#include "processing/results/agents/observation_builder.h"

class TVectorCreator : public CComObjectRoot,
                       public IEnvironmentAgent,
                       public TPOPostTarget,
                       public TObservationBuilder {
 public:
  TVectorCreator() : options_events_(this) {}
  // Forgets the job's occupations in the index.
  ~TVectorCreator() override;
  HRESULT InternalQueryInterface(REFIID riid, void** ppv);

  // Keeps the job's member sets, the processing options (none: every
  // option reads 0) and a share of the engine's index, enters the job's
  // occupations into the index and listens to the options' changes.
  // E_POINTER without a job.
  HRESULT Init(IPropertyObject* project, IPropertyObject* options, IUnknown* environment, TOccupIndex* index);

  // Action 0 keeps the index, any other the observations. Always S_OK.
  HRESULT OnContextCloseAction(POExecutionContext* ctx, int32_t action) override;
  HRESULT OnContextClose(POExecutionContext*) override { return S_OK; }

  // The steps the notifications take, in the context current at the call.
  // Builds what the occupation makes with each other occupation (and
  // alone, for a kinematic or stop-and-go move occupation).
  void BuildForOccupation(IPropertyObject* occupation);
  // Removes the observations the occupation is a base or rover of; with
  // `recheck` a base keeps those that still pair.
  void DropObservationsOf(IPropertyObject* occupation, bool recheck);
  // Gives the group's members their kinds (static, kinematic or
  // stop-and-go); true when a kind changed.
  bool ClassifyGroup(IPropertyObjectSet* group);
  // Removes the plain kinematic observations (unless `keep_kinematic`) and
  // the static vectors whose pair no longer holds.
  void RecheckObservations(const std::vector<TComPropertyObject>& observations, bool keep_kinematic);
  bool IsStaleStatic(IPropertyObject* observation) const;
  void RecheckAllObservations(bool keep_kinematic);
  void RecheckObservationsOf(IPropertyObject* occupation);
  // Builds what the occupation pairs with, after its times changed.
  void PairWithAll(IPropertyObject* occupation);
  // Builds every pair of static occupations that holds.
  void PairAllStatic();
  void OnKinematicOption(bool on);
  void OnGoOption(bool on);
  // Removes the points that are only kinematic points of the kind (stop-and-go
  // or not) and takes the kinematic marks off the others.
  void PurgeKinematicPoints(bool stop_and_go);

 protected:
  HRESULT ReceivePostF(const TModifyPost& post) override;
  // Keeps the copy of the minimum time with its option also when undo or
  // redo sets it back.
  HRESULT ReceivePostC(const TModifyPost& post) override;
  IUnknown* GetPostTargetUnknown() override { return static_cast<IEnvironmentAgent*>(this); }

 private:
  void KeepIndex(POExecutionContext* ctx);
  void KeepObservations(POExecutionContext* ctx);
  bool OwnedHere(IPropertyObject* object) const;
  std::vector<TComPropertyObject> Occupations() const;
  void OnRoverKindOption(uint8_t kind, bool on, bool stop_and_go);

  TComPropertyObjectSet occupations_;
  TComPropertyObjectSet observations_;
  TComPropertyObjectSet job_points_;
  std::shared_ptr<TOccupIndex> index_;
  // The groups that occupations left when they lost their owner in the
  // closing context (a deleted occupation loses it first), for the
  // re-classification that follows.
  std::map<IPropertyObject*, TComPropertyObjectSet> left_groups_;
  TPropertyObjectEventsImpl options_events_;
};
