#include "platform/critical_section.h"

// windows.h before the other system headers, which need its types.
// clang-format off
#include "platform/win/wide.h"
// clang-format on

#include <new>

namespace platform {
namespace {

CRITICAL_SECTION* Section(unsigned char* storage) {
    return std::launder(reinterpret_cast<CRITICAL_SECTION*>(storage));
}

}  // namespace

CriticalSection::CriticalSection() {
    static_assert(sizeof(CRITICAL_SECTION) <= kStorageSize);
    static_assert(alignof(CRITICAL_SECTION) <= kStorageAlign);
    ::InitializeCriticalSection(new (storage_) CRITICAL_SECTION);
}

CriticalSection::~CriticalSection() {
    ::DeleteCriticalSection(Section(storage_));
}

void CriticalSection::Enter() {
    ::EnterCriticalSection(Section(storage_));
}

void CriticalSection::Leave() {
    ::LeaveCriticalSection(Section(storage_));
}

}  // namespace platform
