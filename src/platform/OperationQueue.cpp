#include "platform/OperationQueue.h"

#include "platform/Assert.h"
#include "platform/Log.h"

#include <algorithm>
#include <thread>

namespace platform {

// The shared state of a queue and its workers. Operations reach it through a weak pointer, so
// that a dependency finishing on another queue can wake this one without outliving it.
struct OperationQueueCore {
    std::mutex mutex;
    std::condition_variable
        workChanged;                  // an operation was added, finished, became ready; or settings changed
    std::condition_variable emptied;  // operations became empty
    std::vector<std::shared_ptr<Operation>> operations;  // waiting and running, in the order added
    std::vector<std::thread> workers;
    int width = OperationQueue::kDefaultMaxConcurrentOperationCount;
    int running = 0;  // operations between start and finish; never above effectiveWidth()
    int idle = 0;     // workers waiting for work
    bool suspended = false;
    bool closing = false;  // the queue is being destroyed: workers leave once operations are empty

    int effectiveWidth() const {
        if (width > 0) return width;
        // Asked once: the answer comes from reading a system file, and workers ask on every wake.
        static const unsigned processors = std::thread::hardware_concurrency();
        return static_cast<int>(std::max(8u, 2 * processors));
    }

    // The next operation to start: ready, not started, highest priority, earliest added. mutex held.
    std::shared_ptr<Operation> pickLocked() {
        std::shared_ptr<Operation> best;
        for (const auto& operation : operations) {
            if (operation->isExecuting() || operation->isFinished() || !operation->isReady()) continue;
            if (!best || operation->queuePriority() > best->queuePriority()) best = operation;
        }
        return best;
    }

    // Adds a worker when every worker is busy and there is room for one more. mutex held.
    void growLocked(const std::shared_ptr<OperationQueueCore>& self) {
        int waiting = static_cast<int>(operations.size()) - running;
        if (idle > 0 || waiting <= 0 || static_cast<int>(workers.size()) >= effectiveWidth()) return;
        workers.emplace_back([self] { self->work(); });
    }

    void work() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            std::shared_ptr<Operation> next;
            ++idle;
            workChanged.wait(lock, [&] {
                if (closing && operations.empty()) return true;
                if ((suspended && !closing) || running >= effectiveWidth()) return false;
                next = pickLocked();
                return next != nullptr;
            });
            --idle;
            if (!next) return;  // closing
            {
                std::lock_guard<std::mutex> opLock(next->mutex_);
                next->state_ = Operation::State::Executing;
            }
            // The place is given back by finished(), which an asynchronous operation reaches later.
            ++running;
            lock.unlock();
            next->start();
            next.reset();
            lock.lock();
        }
    }

    // operation finished (on whatever thread finished it): its place goes to the next one.
    void finished(const Operation* operation, bool wasRunning) {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = std::find_if(operations.begin(), operations.end(),
                               [&](const auto& candidate) { return candidate.get() == operation; });
        if (it == operations.end()) return;
        operations.erase(it);
        if (wasRunning) --running;
        if (operations.empty()) {
            emptied.notify_all();
            if (closing) workChanged.notify_all();  // the workers leave
            return;
        }
        // One place came free: one worker is enough to take it (a worker that ran the operation
        // itself looks again before it waits). Waking every idle worker only has them fight over
        // the lock.
        if (idle > 0) workChanged.notify_one();
    }

    void poke() {
        std::lock_guard<std::mutex> lock(mutex);
        workChanged.notify_all();
    }
};

// ---------------------------------------------------------------- Operation

void Operation::start() {
    if (!beginExecuting()) return;
    if (!isCancelled()) {
        try {
            main();
        } catch (const std::exception& error) {
            log(LogLevel::Error, std::string("operation ended by an exception: ") + error.what());
        } catch (...) {
            log(LogLevel::Error, "operation ended by an exception");
        }
    }
    finish();
}

bool Operation::beginExecuting() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ == State::Finished) return false;
    state_ = State::Executing;
    return true;
}

void Operation::finish() {
    std::vector<std::weak_ptr<Operation>> dependents;
    std::function<void()> completion;
    std::shared_ptr<OperationQueueCore> queue;
    bool wasRunning = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (state_ == State::Finished) return;
        wasRunning = state_ == State::Executing;
        state_ = State::Finished;
        dependents = dependents_;
        completion = std::move(completion_);
        queue = queue_.lock();
        queue_.reset();
    }
    finished_.notify_all();
    for (auto& weak : dependents) {
        if (auto dependent = weak.lock()) dependent->readinessChanged();
    }
    if (completion) completion();
    if (queue) queue->finished(this, wasRunning);  // may drop the queue's reference to this
}

void Operation::cancel() {
    if (cancelled_.exchange(true)) return;
    readinessChanged();  // a cancelled operation is ready at once
}

bool Operation::isExecuting() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_ == State::Executing;
}

bool Operation::isFinished() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_ == State::Finished;
}

bool Operation::isReady() const {
    if (isCancelled()) return true;
    for (const auto& dependency : dependencies()) {
        if (!dependency->isFinished()) return false;
    }
    return true;
}

void Operation::addDependency(const std::shared_ptr<Operation>& dependency) {
    QV_ASSERT(dependency && dependency.get() != this, "Operation: invalid dependency");
    {
        std::lock_guard<std::mutex> lock(mutex_);
        dependencies_.push_back(dependency);
    }
    std::lock_guard<std::mutex> lock(dependency->mutex_);
    dependency->dependents_.push_back(weak_from_this());
}

void Operation::removeDependency(const std::shared_ptr<Operation>& dependency) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::erase(dependencies_, dependency);
    }
    readinessChanged();
}

std::vector<std::shared_ptr<Operation>> Operation::dependencies() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return dependencies_;
}

void Operation::setCompletionBlock(std::function<void()> block) {
    std::lock_guard<std::mutex> lock(mutex_);
    completion_ = std::move(block);
}

void Operation::waitUntilFinished() {
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [&] { return state_ == State::Finished; });
}

void Operation::readinessChanged() {
    std::shared_ptr<OperationQueueCore> queue;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue = queue_.lock();
    }
    if (queue) queue->poke();
}

// ---------------------------------------------------------------- OperationQueue

OperationQueue::OperationQueue() : core_(std::make_shared<OperationQueueCore>()) {}

OperationQueue::~OperationQueue() {
    // Cancelled through cancel(), so that asynchronous operations stop their work and finish.
    for (auto& operation : operations()) operation->cancel();
    std::vector<std::thread> workers;
    {
        std::unique_lock<std::mutex> lock(core_->mutex);
        core_->closing = true;
        core_->workChanged.notify_all();
        // A worker always exists while waiting operations are left, so they drain; running
        // asynchronous ones finish on their own threads.
        core_->emptied.wait(lock, [&] { return core_->operations.empty(); });
        workers.swap(core_->workers);
        core_->workChanged.notify_all();
    }
    for (auto& worker : workers) {
        if (worker.get_id() == std::this_thread::get_id())
            worker.detach();  // destroyed by its own operation
        else
            worker.join();
    }
}

void OperationQueue::addOperation(std::shared_ptr<Operation> operation) {
    QV_ASSERT(operation, "OperationQueue: null operation");
    {
        std::lock_guard<std::mutex> opLock(operation->mutex_);
        QV_ASSERT(operation->state_ == Operation::State::Pending && !operation->queue_.lock(),
                  "OperationQueue: operation already queued or run");
        operation->queue_ = core_;
    }
    std::lock_guard<std::mutex> lock(core_->mutex);
    core_->operations.push_back(std::move(operation));
    core_->growLocked(core_);
    // One more operation wants one worker: waking every idle one would send all but one back to sleep.
    core_->workChanged.notify_one();
}

std::shared_ptr<Operation> OperationQueue::addOperationWithBlock(std::function<void()> block) {
    auto operation = BlockOperation::create(std::move(block));
    addOperation(operation);
    return operation;
}

void OperationQueue::cancelAllOperations() {
    // Waiting ones first: a running one may end on its cancel, and a waiting one not yet cancelled
    // would start in the place it frees.
    auto all = operations();
    std::stable_partition(all.begin(), all.end(),
                          [](const auto& operation) { return !operation->isExecuting(); });
    for (auto& operation : all) operation->cancel();
}

void OperationQueue::setSuspended(bool suspended) {
    std::lock_guard<std::mutex> lock(core_->mutex);
    core_->suspended = suspended;
    core_->workChanged.notify_all();
}

bool OperationQueue::isSuspended() const {
    std::lock_guard<std::mutex> lock(core_->mutex);
    return core_->suspended;
}

void OperationQueue::setMaxConcurrentOperationCount(int count) {
    QV_ASSERT(count > 0 || count == kDefaultMaxConcurrentOperationCount, "OperationQueue: invalid width");
    std::lock_guard<std::mutex> lock(core_->mutex);
    core_->width = count;
    core_->growLocked(core_);
    core_->workChanged.notify_all();
}

int OperationQueue::maxConcurrentOperationCount() const {
    std::lock_guard<std::mutex> lock(core_->mutex);
    return core_->width;
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
    std::unique_lock<std::mutex> lock(core_->mutex);
    core_->emptied.wait(lock, [&] { return core_->operations.empty(); });
}

std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const {
    std::lock_guard<std::mutex> lock(core_->mutex);
    return core_->operations;
}

std::size_t OperationQueue::operationCount() const {
    std::lock_guard<std::mutex> lock(core_->mutex);
    return core_->operations.size();
}

}  // namespace platform
