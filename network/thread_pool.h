#pragma once
// A fixed set of worker threads taking tasks from one first-in-first-out queue. The constructor
// returns once every worker runs its loop. Destroying the pool drops the tasks that have not
// started and waits for the running ones.
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <queue>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <vector>

class ThreadPool {
  public:
    explicit ThreadPool(size_t workerCount);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Throws std::runtime_error("enqueue on stopped ThreadPool") once the pool is stopping.
    template <typename F, typename... Args>
    auto enqueue(F&& f, Args&&... args) -> std::future<std::invoke_result_t<F, Args...>> {
        using Result = std::invoke_result_t<F, Args...>;
        auto task = std::make_shared<std::packaged_task<Result()>>(
            [fn = std::forward<F>(f), ... a = std::forward<Args>(args)]() mutable -> Result {
                return std::invoke(fn, a...);
            });
        std::future<Result> result = task->get_future();
        {
            std::unique_lock<std::mutex> lock(queueMutex);
            if (stop) throw std::runtime_error("enqueue on stopped ThreadPool");
            tasks.emplace([task] { (*task)(); });
        }
        condition.notify_one();
        return result;
    }

  private:
    void WorkerLoop();

    std::vector<std::thread> workers;
    std::queue<std::function<void()>> tasks;
    std::mutex queueMutex;
    std::condition_variable condition;
    bool stop = false;
    // Workers that have entered their loop; the constructor waits on startedCondition for all.
    size_t startedWorkers = 0;
    const size_t expectedWorkers;
    std::condition_variable startedCondition;
};
