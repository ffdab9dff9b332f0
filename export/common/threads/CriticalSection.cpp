#include "export/common/threads/CriticalSection.h"

#include "export/common/system/Win32.h"

namespace pyx {

struct CriticalSection::Native : CRITICAL_SECTION {};

CriticalSection::CriticalSection() : native_(std::make_unique<Native>()) {
    InitializeCriticalSection(native_.get());
}

CriticalSection::~CriticalSection() {
    DeleteCriticalSection(native_.get());
}

void CriticalSection::enter() {
    EnterCriticalSection(native_.get());
}

bool CriticalSection::tryEnter() {
    return TryEnterCriticalSection(native_.get()) != FALSE;
}

void CriticalSection::leave() {
    LeaveCriticalSection(native_.get());
}

} // namespace pyx
