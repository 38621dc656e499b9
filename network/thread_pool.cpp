#include "network/thread_pool.h"

ThreadPool::ThreadPool(size_t workerCount) : expectedWorkers(workerCount) {
    workers.reserve(workerCount);
    try {
        for (size_t i = 0; i < workerCount; ++i) workers.emplace_back([this] { WorkerLoop(); });
    } catch (...) {
        // A thread that could not be started: stop the ones that were, then report it.
        {
            std::lock_guard<std::mutex> lock(queueMutex);
            stop = true;
        }
        condition.notify_all();
        for (auto& worker : workers) worker.join();
        throw;
    }
    // A process that ends while its threads are still being started can crash on its way out
    // under Wine (and mingw's thread start is not safe against the process exit either), and a
    // program may well end right after making its pools. So the pool is made only once every
    // worker has started.
    std::unique_lock<std::mutex> lock(queueMutex);
    startedCondition.wait(lock, [this] { return startedWorkers == expectedWorkers; });
}

ThreadPool::~ThreadPool() {
    {
        std::queue<std::function<void()>> dropped;
        {
            std::lock_guard<std::mutex> lock(queueMutex);
            dropped.swap(tasks);
            stop = true;
        }
        // Dropped outside the lock (their captures may be large or take locks of their own)
        // but before the wait for the running tasks, which may take as long as a transfer:
        // whatever the dropped tasks hold is let go at once, and their futures break now.
    }
    condition.notify_all();
    for (auto& worker : workers) worker.join();
}

void ThreadPool::WorkerLoop() {
    bool last = false;
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        last = ++startedWorkers == expectedWorkers;
    }
    // Only the last one wakes the constructor: each earlier wake would be a switch for nothing.
    if (last) startedCondition.notify_one();
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(queueMutex);
            condition.wait(lock, [this] { return stop || !tasks.empty(); });
            if (stop && tasks.empty()) return;
            task = std::move(tasks.front());
            tasks.pop();
        }
        // Whatever a task throws ends that task alone; the worker takes the next one.
        try {
            task();
        } catch (...) {
        }
    }
}
