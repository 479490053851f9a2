// Operations and the queues that run them on worker threads. An operation runs once; it is ready
// when every dependency has finished (or when it is cancelled: it then finishes without running).
// A queue runs ready operations, highest priority first and then in the order they were added, at
// most maxConcurrentOperationCount at a time. Cancelling is co-operative: a running operation sees
// isCancelled() and stops early.
//
// An asynchronous operation overrides start() to begin its work elsewhere (another thread, a run
// loop) and return at once; it calls finish() when the work is over. Until then it holds its place
// among the queue's running operations.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

// The named levels; any other integer is a priority too (QueuePriority{10} runs before VeryHigh).
enum class QueuePriority : int { VeryLow = -8, Low = -4, Normal = 0, High = 4, VeryHigh = 8 };

struct OperationQueueCore;

class Operation : public std::enable_shared_from_this<Operation> {
public:
    Operation() = default;
    virtual ~Operation() = default;
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    // Runs the operation on the calling thread (what a queue does on its worker): main() unless
    // cancelled, then finished. An exception out of main() is logged and ends the operation.
    // Asynchronous operations override it: they call beginExecuting(), start their work and return;
    // the work calls finish().
    virtual void start();
    // True for operations whose start() returns before the work is done.
    virtual bool isConcurrent() const { return false; }

    // Marks the operation cancelled (a waiting one becomes ready, to finish without running).
    // Asynchronous operations may override it to stop their work, and call Operation::cancel().
    virtual void cancel();
    bool isCancelled() const { return cancelled_; }
    bool isExecuting() const;
    bool isFinished() const;
    // Cancelled, or every dependency finished.
    bool isReady() const;

    // This operation runs only after dependency has finished (across queues too).
    void addDependency(const std::shared_ptr<Operation>& dependency);
    void removeDependency(const std::shared_ptr<Operation>& dependency);
    std::vector<std::shared_ptr<Operation>> dependencies() const;

    void setQueuePriority(QueuePriority priority) { priority_ = priority; }
    QueuePriority queuePriority() const { return priority_; }

    // Runs once the operation has finished (cancelled or not), on the thread that finished it.
    void setCompletionBlock(std::function<void()> block);

    void waitUntilFinished();

protected:
    // The work. Long work tests isCancelled() from time to time.
    virtual void main() = 0;

    // Pending becomes executing; false when the operation has already finished.
    bool beginExecuting();
    // The operation is over: finished, its dependents readied, its completion block run and its
    // place in the queue given up. Later calls do nothing.
    void finish();

private:
    friend class OperationQueue;
    friend struct OperationQueueCore;
    enum class State { Pending, Executing, Finished };

    void readinessChanged();  // tells the queue holding this operation to look again

    mutable std::mutex mutex_;
    std::condition_variable finished_;
    State state_ = State::Pending;                          // guarded by mutex_
    std::vector<std::shared_ptr<Operation>> dependencies_;  // guarded by mutex_
    std::vector<std::weak_ptr<Operation>> dependents_;      // guarded by mutex_
    std::weak_ptr<OperationQueueCore> queue_;               // the queue it waits in; guarded by mutex_
    std::function<void()> completion_;                      // guarded by mutex_
    std::atomic<bool> cancelled_{false};
    std::atomic<QueuePriority> priority_{QueuePriority::Normal};
};

// An operation made of a function.
class BlockOperation : public Operation {
public:
    explicit BlockOperation(std::function<void()> block) : block_(std::move(block)) {}
    static std::shared_ptr<BlockOperation> create(std::function<void()> block) {
        return std::make_shared<BlockOperation>(std::move(block));
    }

protected:
    void main() override {
        if (block_) block_();
    }

private:
    std::function<void()> block_;
};

class OperationQueue {
public:
    // The width of a queue whose width was not set: enough for operations that wait on one another.
    static constexpr int kDefaultMaxConcurrentOperationCount = -1;

    OperationQueue();
    // Cancels what is left and waits for the running operations to end.
    ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    void addOperation(std::shared_ptr<Operation> operation);
    std::shared_ptr<Operation> addOperationWithBlock(std::function<void()> block);

    // Marks every waiting and running operation cancelled, the waiting ones first, so that none
    // starts in a place that a running one frees as it ends.
    void cancelAllOperations();
    // While suspended no operation starts; running ones go on.
    void setSuspended(bool suspended);
    bool isSuspended() const;
    // At least 1; kDefaultMaxConcurrentOperationCount restores the default.
    void setMaxConcurrentOperationCount(int count);
    int maxConcurrentOperationCount() const;

    // Blocks until the queue holds no operation (never returns while suspended with work left).
    void waitUntilAllOperationsAreFinished();
    std::vector<std::shared_ptr<Operation>> operations() const;
    std::size_t operationCount() const;

private:
    std::shared_ptr<OperationQueueCore> core_;
};

}  // namespace platform
