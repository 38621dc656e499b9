#pragma once
// A lock owned by its holder for its whole life, taken around single table operations.
#include "platform/critical_section.h"

class CTNCriticalSection {
  public:
    CTNCriticalSection() = default;
    virtual ~CTNCriticalSection() = default;
    CTNCriticalSection(const CTNCriticalSection&) = delete;
    CTNCriticalSection& operator=(const CTNCriticalSection&) = delete;

    void Lock() { section_.Enter(); }
    void Unlock() { section_.Leave(); }

  private:
    platform::CriticalSection section_;
};

// Holds a CTNCriticalSection for the guard's scope.
class CTNAutoLock {
  public:
    explicit CTNAutoLock(CTNCriticalSection& cs) : cs_(cs) { cs_.Lock(); }
    ~CTNAutoLock() { cs_.Unlock(); }
    CTNAutoLock(const CTNAutoLock&) = delete;
    CTNAutoLock& operator=(const CTNAutoLock&) = delete;

  private:
    CTNCriticalSection& cs_;
};
