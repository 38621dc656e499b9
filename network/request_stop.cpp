/*
 * Links each thread's scopes into a stack through their outer pointers, so scopes must be
 * destroyed in reverse order on the thread that made them.
 */
#include "network/request_stop.h"

namespace {
thread_local RequestStopScope* t_innermost = nullptr;
}  // namespace

RequestStopScope::RequestStopScope(std::function<bool()> test)
    : isStopped(std::move(test)), outer(t_innermost) {
    t_innermost = this;
}

RequestStopScope::~RequestStopScope() {
    t_innermost = outer;
}

bool RequestStopScope::StopRequested() {
    const RequestStopScope* scope = t_innermost;
    // An empty test means no stop.
    return scope != nullptr && scope->isStopped && scope->isStopped();
}

bool RequestStopScope::Active() {
    return t_innermost != nullptr;
}
