#pragma once
// A stop test for every HTTP request made on one thread while the scope lives. A download task
// sets one up for its whole run, so that each of its requests (the server time before every
// signature, the version text, the file lists, the transfers) ends within about a second of
// the task being stopped, however slowly the peer answers. Scopes nest; the innermost counts.
#include <functional>

class RequestStopScope {
  public:
    explicit RequestStopScope(std::function<bool()> isStopped);
    ~RequestStopScope();
    RequestStopScope(const RequestStopScope&) = delete;
    RequestStopScope& operator=(const RequestStopScope&) = delete;

    // True when a scope is active on this thread and its test says stop.
    static bool StopRequested();
    // Whether any scope is active on this thread.
    static bool Active();

  private:
    std::function<bool()> isStopped;
    RequestStopScope* outer;
};
