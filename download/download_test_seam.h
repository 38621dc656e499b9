#pragma once
// TEST SEAMS ONLY. The product never calls these and no setting reaches them.
#include <cstdint>

#include "platform/process.h"

namespace download_test_seam {

// Shortens the download task's 1000 ms waiting steps (the pauses between failed attempts and
// the wait for Retry), so that retry behaviour can be tested in milliseconds.
// milliseconds > 0 replaces the 1000 ms step for tasks from now on; 0 restores it.
void SetRetryWaitStep(uint32_t milliseconds);

// Programs the game handlers' install steps would start go to runner instead (null restores
// the real start), so tests can see which programs an install step starts, and how, even when
// they are Windows programs that cannot start here.
using ProcessRunner = bool (*)(const platform::ProcessLaunchInfo& info, uint16_t showCommand);
void SetProcessRunner(ProcessRunner runner);

// Called with the game id and the hook's name ("OnBeforeDownload", "OnFailed", "OnStopped")
// whenever a task calls that hook of its handler (null: nothing is called), so tests can see
// how often a task calls them. The hooks do nothing else.
using HandlerHookObserver = void (*)(int32_t gameId, const char* hook);
void SetHandlerHookObserver(HandlerHookObserver observer);

}  // namespace download_test_seam
