/*
 * Takes CThread through its life: not started, running, finished, started again, asked to stop,
 * and destroyed while running. The workers block on gates or stop requests that the tests control,
 * so a check on a running worker does not race with its end. GatedWorker also records what Run
 * saw, for the test to read once the worker has ended. Two more workers cover destruction, one
 * leaving the stop to the base destructor and one deleting itself with its last reference.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "framework/thread/worker_thread.h"
#include "platform/objcore/resources.h"

namespace {

// A worker whose Run waits until the test opens its gate (or, when it
// honours stop requests, until asked to stop).
class GatedWorker : public CThread {
 public:
  explicit GatedWorker(uint32_t exit_code = 7, bool honour_stop = true)
      : exit_code_(exit_code), honour_stop_(honour_stop) {}
  // Must happen here and not in the base: Run uses the mutex and condition variable, which are
  // gone by the time ~CThread runs. There, too, Stop would resolve to the base version and not
  // wake the gate.
  ~GatedWorker() override { StopAndJoin(); }

  void Stop() override {
    CThread::Stop();
    // The flag is set outside the mutex, so the lock is taken before notifying. A worker that has
    // just found the flag clear is then already waiting, and the wake-up is not lost.
    std::lock_guard lock(mutex_);
    changed_.notify_all();
  }
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // Counts entries instead of testing a flag, so that after a restart a test can ask for the
  // second run and not be satisfied by the first.
  void WaitUntilEntered(int runs = 1) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return runs_ >= runs; });
  }
  int runs() {
    std::lock_guard lock(mutex_);
    return runs_;
  }
  LCID locale_seen() const { return locale_seen_.load(); }
  uint32_t wait_on_self() const { return wait_on_self_.load(); }

 protected:
  uint32_t Run() override {
    locale_seen_ = GetThreadLocale();
    // The state is kRunning at this point, so it is the check for the worker's own thread that
    // answers. Without it this call would wait for an end that comes only after Run returns.
    wait_on_self_ = Wait(kInfinite);
    std::unique_lock lock(mutex_);
    ++runs_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_ || (honour_stop_ && IsStopRequested()); });
    // Closes the gate behind this run; a restarted worker needs an Open of its own.
    open_ = false;
    // Code 1 marks a run that honoured a stop request; otherwise the configured code shows that
    // Run ended in its own way.
    return IsStopRequested() && honour_stop_ ? 1 : exit_code_;
  }

 private:
  const uint32_t exit_code_;
  const bool honour_stop_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  int runs_ = 0;
  std::atomic<LCID> locale_seen_{0};
  std::atomic<uint32_t> wait_on_self_{0};
};

// Waits for a worker that was let go: a worker that already ended is not
// waited for and answers kWaitFailed, so either answer means it has ended.
void ExpectEnds(uint32_t wait_result, const CThread& worker) {
  EXPECT_TRUE(wait_result == CThread::kWaitObject0 || wait_result == CThread::kWaitFailed) << wait_result;
  // Holds for both answers, because ThreadProc stores kFinished before it signals the end to
  // waiters.
  EXPECT_EQ(worker.GetState(), CThread::kFinished);
}

TEST(WorkerThread, NeverStartedObjectAnswersWithoutWaiting) {
  GatedWorker worker;
  EXPECT_EQ(worker.GetState(), CThread::kNotStarted);
  // Even an infinite wait returns at once, since Wait refuses any state other than kRunning.
  EXPECT_EQ(worker.Wait(CThread::kInfinite), CThread::kWaitFailed);
  EXPECT_EQ(worker.GetExitCode(), 0u);
  EXPECT_EQ(worker.Suspend(), -1);
  EXPECT_EQ(worker.Resume(), -1);
  EXPECT_FALSE(worker.Terminate(5));
}

TEST(WorkerThread, RunsOnceUntilFinishedAndCanBeStartedAgain) {
  GatedWorker worker(42);
  const CThread::Handle first = worker.Start();
  ASSERT_NE(first, 0u);
  EXPECT_EQ(worker.Start(), first);  // no second thread while running
  worker.WaitUntilEntered();
  EXPECT_EQ(worker.GetState(), CThread::kRunning);
  EXPECT_EQ(worker.GetExitCode(), CThread::kStillActive);
  // The gate is still closed, so the worker cannot end within the millisecond and the timeout is
  // certain.
  EXPECT_EQ(worker.Wait(1), CThread::kWaitTimeout);

  worker.Open();
  ExpectEnds(worker.Wait(CThread::kInfinite), worker);
  EXPECT_EQ(worker.GetExitCode(), 42u);
  EXPECT_EQ(worker.runs(), 1);
  EXPECT_EQ(worker.Wait(CThread::kInfinite), CThread::kWaitFailed);  // ended: no waiting

  const CThread::Handle second = worker.Start();
  EXPECT_NE(second, 0u);
  // Start joins the finished thread and draws a new handle from a growing counter, so the old
  // handle does not come back.
  EXPECT_NE(second, first);
  worker.WaitUntilEntered(2);
  worker.Open();
  ExpectEnds(worker.Wait(CThread::kInfinite), worker);
  EXPECT_EQ(worker.runs(), 2);
}

TEST(WorkerThread, StopAndWaitEndsCooperativeWork) {
  GatedWorker worker;
  worker.Start();
  worker.WaitUntilEntered();
  // Stop is virtual: StopAndWait reaches the override, which wakes the gate.
  ExpectEnds(worker.StopAndWait(CThread::kInfinite), worker);
  EXPECT_EQ(worker.GetExitCode(), 1u);
  EXPECT_TRUE(worker.IsStopRequested());
}

TEST(WorkerThread, TerminateOnlyAsksTheWorkToStop) {
  GatedWorker worker(9, /*honour_stop=*/false);
  worker.Start();
  worker.WaitUntilEntered();
  // The argument is dropped, and true only says that the worker was running. The exit code below
  // is therefore Run's 9, not 123.
  EXPECT_TRUE(worker.Terminate(123));
  EXPECT_EQ(worker.GetState(), CThread::kRunning);  // nothing is killed
  worker.Open();
  ExpectEnds(worker.Wait(CThread::kInfinite), worker);
  EXPECT_EQ(worker.GetExitCode(), 9u);
}

TEST(WorkerThread, WorkerTakesTheLocaleOfTheConstructingThread) {
  std::unique_ptr<GatedWorker> worker;
  std::thread([&] {
    // Has to precede the construction, because the constructor is what reads the thread's locale.
    SetThreadLocale(LANG_DE_DE);
    worker = std::make_unique<GatedWorker>();
  }).join();
  // The starting thread now differs from the constructing one, so a German locale in the worker
  // can only come from the constructor's copy.
  SetThreadLocale(LANG_EN_US);
  worker->Start();
  // May run before the worker reaches its gate; open_ stays true until Run consumes it.
  worker->Open();
  worker->Wait(CThread::kInfinite);
  EXPECT_EQ(worker->locale_seen(), LANG_DE_DE);
  EXPECT_EQ(worker->creator_locale(), LANG_DE_DE);
}

TEST(WorkerThread, WaitingOnItsOwnWorkerFailsInsteadOfHanging) {
  GatedWorker worker;
  worker.Start();
  worker.Open();
  worker.Wait(CThread::kInfinite);
  EXPECT_EQ(worker.wait_on_self(), CThread::kWaitFailed);
}

TEST(WorkerThread, DestroyingARunningObjectStopsAndJoinsItsWorker) {
  auto worker = std::make_unique<GatedWorker>();
  worker->Start();
  worker->WaitUntilEntered();
  worker.reset();  // returns only after Run has left
  SUCCEED();
}

// A deriving class that forgot to end its worker: the base still does.
class CarelessWorker : public CThread {
 public:
  CarelessWorker(std::promise<void>& entered, std::atomic<bool>& left) : entered_(entered), left_(left) {}

 protected:
  uint32_t Run() override {
    // Only the base is alive once the base destructor stops us: take
    // everything else first.
    const CThread* base = this;
    // Points at the test's atomic, not at the member, so it stays usable after this class's part
    // of the object is destroyed.
    std::atomic<bool>* left = &left_;
    // Must follow the two copies above: the test deletes the object as soon as this signal
    // arrives.
    entered_.set_value();
    while (!base->IsStopRequested()) std::this_thread::yield();
    left->store(true);
    return 0;
  }

 private:
  std::promise<void>& entered_;
  std::atomic<bool>& left_;
};

TEST(WorkerThread, BaseDestructorStopsAndJoinsAsLastResort) {
  std::atomic<bool> left{false};
  std::promise<void> entered_promise;
  auto entered = entered_promise.get_future();
  auto* worker = new CarelessWorker(entered_promise, left);
  worker->Start();
  entered.wait();
  delete worker;
  // Run sets the flag just before it returns, so finding it set right after the delete shows that
  // the destructor waited.
  EXPECT_TRUE(left.load());
}

// A reference-counted worker whose last reference may go on the worker.
class CountedWorker : public CThread {
 public:
  explicit CountedWorker(std::shared_ptr<std::promise<std::thread::id>> destroyed_on)
      : destroyed_on_(std::move(destroyed_on)) {}
  ~CountedWorker() override {
    // On the worker's own thread this detaches instead of joining, since a thread that joins
    // itself would never end.
    StopAndJoin();
    destroyed_on_->set_value(std::this_thread::get_id());
  }
  void AddRef() { references_.fetch_add(1); }
  void Release() {
    // fetch_sub gives the count before the subtraction, so 1 means that this was the last
    // reference.
    if (references_.fetch_sub(1) == 1) delete this;
  }
  void Open() { gate_.set_value(); }

 protected:
  // ThreadProc calls this last and touches nothing of the object afterwards, which is what allows
  // the object to be deleted here.
  void UnlockThread() override { Release(); }
  uint32_t Run() override {
    gate_opened_.wait();
    return 0;
  }

 private:
  std::atomic<int> references_{1};
  // Declared before the future, whose initializer takes it from this promise; members are
  // initialized in order of declaration.
  std::promise<void> gate_;
  std::future<void> gate_opened_ = gate_.get_future();
  // Shared: the detached worker may still be inside set_value when the test ends.
  std::shared_ptr<std::promise<std::thread::id>> destroyed_on_;
};

TEST(WorkerThread, LastReleaseOnTheWorkerDetachesInsteadOfJoiningItself) {
  auto destroyed_on = std::make_shared<std::promise<std::thread::id>>();
  auto destroyed = destroyed_on->get_future();
  auto* worker = new CountedWorker(destroyed_on);
  // Taken before Start, so that the worker's release is covered however soon it comes.
  worker->AddRef();  // the worker's own reference, dropped in UnlockThread
  worker->Start();
  // The count goes from 2 to 1. The worker still waits at its gate, so the object remains for the
  // Open that follows.
  worker->Release();
  worker->Open();
  // get() blocks until the destructor has reported its thread, so the test needs no other wait for
  // the detached worker.
  EXPECT_NE(destroyed.get(), std::this_thread::get_id());
}

}  // namespace
