// Whether an import changed a job: a listener on the job's environment that
// hears every committed execution context and notes whether it added,
// changed or removed an object. The records of the files the objects came
// from do not count: an import keeps one even when it brought nothing, and
// a job that holds nothing new is not written again; but a record that
// takes the navigation it came without changes what the job can do.
#pragma once

#include "platform/framework/context_listener.h"

namespace kvhost {

class JobChangeWatch : public TContextListener {
 public:
  JobChangeWatch() = default;
  JobChangeWatch(const JobChangeWatch&) = delete;
  JobChangeWatch& operator=(const JobChangeWatch&) = delete;
  ~JobChangeWatch();

  // Starts listening to the job's own environment.
  HRESULT Watch(IUnknown* environment);
  // How many committed contexts changed the job so far.
  int changes() const { return changes_; }

 private:
  HRESULT OnContextClosed(POExecutionContext* ctx) override;
  void OnAgentRelease() override;

  ComPtr<IEnvironmentAgentImpl> agent_;
  int changes_ = 0;
};

}  // namespace kvhost
