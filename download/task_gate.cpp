/*
 * Holds each game's unfinished tokens under one mutex; a ticket adds its token on construction,
 * and its destruction removes it and wakes the waiters to test again.
 */
#include "download/task_gate.h"

#include <utility>

void TaskGate::Enter(int32_t gameId, uint64_t token) {
    std::lock_guard<std::mutex> lock(mutex);
    pending[gameId].insert(token);
}

void TaskGate::Leave(int32_t gameId, uint64_t token) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto it = pending.find(gameId);
        if (it == pending.end()) return;
        it->second.erase(token);
        // WaitForOlder dereferences begin() and CloseAndWait needs an empty map, so no empty set
        // may stay behind.
        if (it->second.empty()) pending.erase(it);
    }
    changed.notify_all();
}

bool TaskGate::WaitForOlder(int32_t gameId, uint64_t token) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] {
        const auto it = pending.find(gameId);
        // The set is sorted, smallest first: with 4 and 7 pending, 7 waits until 4 leaves.
        return !open || it == pending.end() || *it->second.begin() == token;
    });
    return open;
}

void TaskGate::CloseAndWait() {
    std::unique_lock<std::mutex> lock(mutex);
    open = false;
    lock.unlock();
    changed.notify_all();
    lock.lock();
    changed.wait(lock, [this] { return pending.empty(); });
}

TaskTicket::TaskTicket(std::shared_ptr<TaskGate> g, int32_t id, uint64_t t)
    : gate(std::move(g)), gameId(id), token(t) {
    // g is already moved from here, so the member is used.
    gate->Enter(gameId, token);
}

TaskTicket::~TaskTicket() {
    gate->Leave(gameId, token);
}
