/*
 * Checks an operation queue that runs operations on other threads within a width limit, ordering
 * waiting ones by priority and by dependencies, even across queues. It also covers cancellation,
 * exceptions and destroying the queue, and it checks a condition lock and a recursive lock.
 * Several tests use a mutex and a condition variable to hold operations at a known point, such as
 * all places taken or one operation running, before the next step. Two Operation subclasses stay
 * executing after start() returns until they call finish(). They show that such an operation keeps
 * its place and that cancelling reaches it through its own cancel().
 */
#include "platform/Locks.h"
#include "platform/Log.h"
#include "platform/OperationQueue.h"

#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using platform::BlockOperation;
using platform::OperationQueue;
using platform::QueuePriority;

namespace {

// Records the order in which operations ran, from any thread.
struct Journal {
    // add may run on several worker threads at once; entries is read without the lock only after
    // the queue has finished.
    std::mutex mutex;
    std::vector<std::string> entries;
    void add(std::string entry) {
        std::lock_guard<std::mutex> lock(mutex);
        entries.push_back(std::move(entry));
    }
};

}  // namespace

TEST(OperationQueue, NeverExceedsItsWidth) {
    constexpr int kWidth = 3;
    OperationQueue queue;
    queue.setMaxConcurrentOperationCount(kWidth);
    std::mutex mutex;
    std::condition_variable changed;
    int current = 0, highest = 0, done = 0;
    bool released = false;
    for (int i = 0; i < 20; ++i) {
        // Each of the 20 blocks stays between ++current and --current until released, so current
        // counts how many run at once and highest keeps the peak.
        queue.addOperationWithBlock([&] {
            std::unique_lock<std::mutex> lock(mutex);
            highest = std::max(highest, ++current);
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
            --current;
            ++done;
        });
    }
    {
        // The first operations hold their slots until the queue is full.
        std::unique_lock<std::mutex> lock(mutex);
        // Releasing only once kWidth operations are inside makes highest reach exactly kWidth; any
        // operation beyond the width would push it higher.
        changed.wait(lock, [&] { return current == kWidth; });
        released = true;
        changed.notify_all();
    }
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(highest, kWidth);
    EXPECT_EQ(done, 20);
    EXPECT_EQ(queue.operationCount(), 0u);
}

TEST(OperationQueue, PrioritiesDecideTheOrderOfWaitingOperations) {
    OperationQueue queue;
    queue.setMaxConcurrentOperationCount(1);
    // Suspending until all six are added means the order comes from priority alone, and width 1
    // runs them one at a time in that order.
    queue.setSuspended(true);
    Journal journal;
    const std::pair<const char*, QueuePriority> operations[] = {
        {"low", QueuePriority::Low},
        {"normal 1", QueuePriority::Normal},
        {"very high", QueuePriority::VeryHigh},
        {"normal 2", QueuePriority::Normal},
        {"high", QueuePriority::High},
        {"very low", QueuePriority::VeryLow},
    };
    for (auto [name, priority] : operations) {
        // The name is copied into the lambda as a std::string so the block owns it.
        auto operation = BlockOperation::create([&journal, name = std::string(name)] { journal.add(name); });
        operation->setQueuePriority(priority);
        queue.addOperation(operation);
    }
    EXPECT_TRUE(queue.isSuspended());
    EXPECT_EQ(queue.operationCount(), 6u);
    queue.setSuspended(false);
    queue.waitUntilAllOperationsAreFinished();
    // The two Normal operations keep the order in which they were added.
    EXPECT_EQ(journal.entries,
              (std::vector<std::string>{"very high", "high", "normal 1", "normal 2", "low", "very low"}));
}

TEST(OperationQueue, DependenciesAcrossQueues) {
    OperationQueue queue, other;
    Journal journal;
    auto a = BlockOperation::create([&] { journal.add("a"); });
    auto b = BlockOperation::create([&] { journal.add("b"); });
    auto c = BlockOperation::create([&] { journal.add("c"); });
    c->addDependency(b);
    b->addDependency(a);
    EXPECT_FALSE(c->isReady());
    // Holding a back until c and b sit in the other queue shows that both wait on an operation in
    // a different queue.
    other.setSuspended(true);
    queue.addOperation(c);
    queue.addOperation(b);
    other.addOperation(a);
    other.setSuspended(false);
    // Waiting on c alone is enough: c needs b, and b needs a, so all three have run in chain
    // order.
    c->waitUntilFinished();
    EXPECT_EQ(journal.entries, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(a->isFinished() && b->isFinished());
}

TEST(OperationQueue, CancelAllReachesRunningAndWaitingOperations) {
    OperationQueue queue;
    queue.setMaxConcurrentOperationCount(1);
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false, cancelSent = false, sawCancel = false, secondRan = false;
    int completions = 0;
    std::shared_ptr<BlockOperation> first;
    // The block waits for cancelSent, so the operation is still running when the queue is
    // cancelled, and it then reads its own cancelled flag.
    first = BlockOperation::create([&] {
        std::unique_lock<std::mutex> lock(mutex);
        started = true;
        changed.notify_all();
        changed.wait(lock, [&] { return cancelSent; });
        sawCancel = first->isCancelled();
    });
    auto second = BlockOperation::create([&] { secondRan = true; });
    // Both operations count completions; the expected 2 shows that the completion block also runs
    // for second, which is cancelled before it starts.
    for (auto& operation : {first, second}) {
        operation->setCompletionBlock([&] {
            std::lock_guard<std::mutex> lock(mutex);
            ++completions;
        });
        queue.addOperation(operation);
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Once first has started, width 1 keeps second waiting, so cancelAll meets one running and
        // one waiting operation.
        changed.wait(lock, [&] { return started; });
    }
    queue.cancelAllOperations();
    {
        std::lock_guard<std::mutex> lock(mutex);
        cancelSent = true;
        changed.notify_all();
    }
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(sawCancel);
    EXPECT_FALSE(secondRan);
    EXPECT_TRUE(second->isFinished());
    EXPECT_EQ(completions, 2);
    first.reset();  // the block refers to it
}

// A running operation that ends as soon as it is cancelled (as a request on the network does) frees its
// place at once: cancelling everything must not let a waiting operation start in that place before it
// is cancelled too.
class EndsOnCancel : public platform::Operation {
public:
    explicit EndsOnCancel(std::function<bool()> nextStartedOrCancelled)
        : nextStartedOrCancelled_(std::move(nextStartedOrCancelled)) {}
    bool isConcurrent() const override { return true; }
    // start() only marks the operation executing, so it stays in its place until cancel() finishes
    // it.
    void start() override { beginExecuting(); }
    void cancel() override {
        Operation::cancel();
        // finish() frees the place while cancelAllOperations is still running. The wait below then
        // gives the queue time to start second there, which would set secondRan and wake the wait.
        finish();
        // Gives the queue every chance to start the next one in the freed place; bounded for a
        // queue that starts nothing.
        std::unique_lock<std::mutex> lock(mutex);
        // The wait ends once second has run or has been cancelled, or after ten seconds.
        changed.wait_for(lock, std::chrono::seconds(10), nextStartedOrCancelled_);
    }
    // These are public so second's block can lock them and wake the wait in cancel().
    std::mutex mutex;
    std::condition_variable changed;

protected:
    void main() override {}

private:
    std::function<bool()> nextStartedOrCancelled_;
};

TEST(OperationQueue, CancelAllStartsNoWaitingOperationInAPlaceItFrees) {
    OperationQueue queue;
    queue.setMaxConcurrentOperationCount(1);
    std::atomic<bool> secondRan = false;
    std::shared_ptr<BlockOperation> second;
    // second is assigned before either operation is queued, so it is set by the time cancel()
    // evaluates the predicate.
    auto first = std::make_shared<EndsOnCancel>([&] { return secondRan || second->isCancelled(); });
    second = BlockOperation::create([&] {
        std::lock_guard<std::mutex> lock(first->mutex);
        secondRan = true;
        first->changed.notify_all();
    });
    queue.addOperation(first);
    queue.addOperation(second);
    while (!first->isExecuting()) std::this_thread::yield();
    queue.cancelAllOperations();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_FALSE(secondRan);
    // A cancelled waiting operation still ends as finished without running its block.
    EXPECT_TRUE(second->isFinished());
}

TEST(OperationQueue, ExceptionEndsOnlyItsOperation) {
    OperationQueue queue;
    std::string logged;
    std::mutex logMutex;
    // The exception is logged from a worker thread, so the sink appends under its own mutex.
    platform::setLogSink([&](platform::LogLevel, std::string_view line) {
        std::lock_guard<std::mutex> lock(logMutex);
        logged += line;
    });
    auto failing = queue.addOperationWithBlock([] { throw std::runtime_error("broken table"); });
    // waitUntilFinished returns for the throwing operation, so a thrown exception still finishes
    // it.
    failing->waitUntilFinished();
    bool ran = false;
    queue.addOperationWithBlock([&] { ran = true; });
    queue.waitUntilAllOperationsAreFinished();
    // The empty sink is installed before logged and logMutex go out of scope.
    platform::setLogSink({});
    EXPECT_TRUE(ran);
    EXPECT_NE(logged.find("broken table"), std::string::npos);
}

TEST(OperationQueue, DestroyingCancelsWhatIsLeft) {
    bool ran = false;
    std::shared_ptr<platform::Operation> left;
    {
        OperationQueue queue;
        queue.setSuspended(true);
        // left keeps the never-started operation alive after the queue is destroyed at the closing
        // brace.
        left = queue.addOperationWithBlock([&] { ran = true; });
    }
    EXPECT_FALSE(ran);
    EXPECT_TRUE(left->isCancelled());
    EXPECT_TRUE(left->isFinished());
}

namespace {

// Starts its work on a thread of its own and returns at once; the work ends when released.
class ThreadOperation : public platform::Operation {
public:
    // The worker holds self, so it can drop the last reference and run this destructor on its own
    // thread. A thread cannot join itself, so in that case it is detached instead.
    ~ThreadOperation() override {
        if (!worker_.joinable()) return;
        if (worker_.get_id() == std::this_thread::get_id())
            worker_.detach();  // the worker let go of the last reference
        else
            worker_.join();
    }
    bool isConcurrent() const override { return true; }
    void start() override {
        if (!beginExecuting()) return;
        // An operation cancelled before start() finishes at once without creating a thread.
        if (isCancelled()) {
            finish();
            return;
        }
        started = true;
        // Capturing self keeps the operation alive while its thread waits, even after the queue
        // and the test drop their pointers.
        auto self = std::static_pointer_cast<ThreadOperation>(shared_from_this());
        worker_ = std::thread([self] {
            std::unique_lock<std::mutex> lock(self->mutex_);
            self->changed_.wait(lock, [&] { return self->released_; });
            lock.unlock();
            // Only finish() frees the queue place, so the operation keeps it from start() until
            // release or cancel.
            self->finish();
        });
    }
    void cancel() override {
        Operation::cancel();
        // Cancelling also releases the worker, so a running ThreadOperation ends when it is
        // cancelled.
        release();
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    // started is set on the queue's thread and polled by the test thread, hence atomic.
    std::atomic<bool> started{false};

protected:
    void main() override {}

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
    std::thread worker_;
};

}  // namespace

TEST(OperationQueue, AsynchronousOperationsHoldTheirPlaceUntilTheyFinish) {
    OperationQueue queue;
    queue.setMaxConcurrentOperationCount(2);
    std::vector<std::shared_ptr<ThreadOperation>> operations;
    for (int i = 0; i < 3; ++i) operations.push_back(std::make_shared<ThreadOperation>());
    for (auto& operation : operations) queue.addOperation(operation);
    while (!operations[0]->started || !operations[1]->started) std::this_thread::yield();
    // Both start() calls have returned, yet the third waits for a place.
    EXPECT_TRUE(operations[0]->isExecuting());
    // With width 2 and the first two still executing after start() returned, the third has no
    // place yet.
    EXPECT_FALSE(operations[2]->started);
    operations[1]->release();
    // Finishing the second frees one place, which the third then takes while the first still holds
    // its own.
    operations[1]->waitUntilFinished();
    while (!operations[2]->started) std::this_thread::yield();
    EXPECT_FALSE(operations[0]->isFinished());
    // Cancelling reaches the running operations through their own cancel().
    queue.cancelAllOperations();
    queue.waitUntilAllOperationsAreFinished();
    for (auto& operation : operations) EXPECT_TRUE(operation->isFinished());
}

TEST(OperationQueue, PrioritiesBeyondTheNamedLevels) {
    OperationQueue queue;
    queue.setMaxConcurrentOperationCount(1);
    queue.setSuspended(true);
    Journal journal;
    for (int priority : {8, 10, -9}) {
        auto operation =
            BlockOperation::create([&journal, priority] { journal.add(std::to_string(priority)); });
        // Priorities outside the named levels still order by value, higher first: 10, 8, -9.
        operation->setQueuePriority(QueuePriority{priority});
        queue.addOperation(operation);
    }
    queue.setSuspended(false);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(journal.entries, (std::vector<std::string>{"10", "8", "-9"}));
}

TEST(ConditionLock, BackgroundLoadingHandshake) {
    // The loader waits for the worker to start (1), lets it load (2), and readers wait for the end (3).
    platform::ConditionLock lock(0);
    std::vector<std::string> steps;
    std::thread worker([&] {
        // A plain lock() is taken whatever the condition; unlocking with 1 lets the initializer's
        // wait for 1 proceed.
        lock.lock();
        steps.push_back("worker started");
        lock.unlockWithCondition(1);
        // The worker blocks here until the initializer unlocks with condition 2.
        lock.lockWhenCondition(2);
        steps.push_back("loaded");
        lock.unlockWithCondition(3);
    });
    lock.lockWhenCondition(1);
    steps.push_back("initializer saw the start");
    lock.unlockWithCondition(2);
    lock.lockWhenCondition(3);
    // steps is only touched while the lock is held, so reading it after waiting for 3 sees all of
    // the worker's entries.
    EXPECT_EQ(steps, (std::vector<std::string>{"worker started", "initializer saw the start", "loaded"}));
    lock.unlockWithCondition(3);
    worker.join();
    EXPECT_EQ(lock.condition(), 3);
}

TEST(ConditionLock, TryLockAndRecursiveLock) {
    platform::ConditionLock lock(5);
    // With the condition at 5, trying for 4 fails and trying for 5 succeeds.
    EXPECT_FALSE(lock.tryLockWhenCondition(4));
    EXPECT_TRUE(lock.tryLockWhenCondition(5));
    // The lock is not reentrant: a second tryLock from the thread that holds it fails.
    EXPECT_FALSE(lock.tryLock());
    lock.unlock();
    // A plain unlock leaves the condition as it was.
    EXPECT_EQ(lock.condition(), 5);
    { std::lock_guard<platform::ConditionLock> guard(lock); }
    EXPECT_TRUE(lock.tryLock());
    lock.unlockWithCondition(6);

    platform::RecursiveLock recursive;
    recursive.lock();
    // The recursive lock can be taken again by its holder and needs one unlock per lock before
    // another thread can get it.
    EXPECT_TRUE(recursive.tryLock());
    recursive.unlock();
    recursive.unlock();
    bool otherGotIt = false;
    std::thread other([&] {
        otherGotIt = recursive.tryLock();
        if (otherGotIt) recursive.unlock();
    });
    other.join();
    EXPECT_TRUE(otherGotIt);
}
