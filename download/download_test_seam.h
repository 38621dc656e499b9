#pragma once
// TEST SEAM ONLY. Shortens the download task's 1000 ms waiting steps (the pauses between
// failed attempts and the wait for Retry), so that retry behaviour can be tested in
// milliseconds. The product never calls this and no setting reaches it.
#include <cstdint>

namespace download_test_seam {

// milliseconds > 0 replaces the 1000 ms step for tasks from now on; 0 restores it.
void SetRetryWaitStep(uint32_t milliseconds);

}  // namespace download_test_seam
