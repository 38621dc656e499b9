#pragma once
// The two records a download task raises: "download_begin" when it starts and "download_end"
// when it ends, whatever its result.
#include <cstdint>
#include <string>

#include "telemetry/reporter.h"

// Skipped when reporter is null. downloadType: 0 download, 1 update.
void ReportDownloadBegin(tn_reporter::Reporter* reporter, int32_t downloadType, int32_t gameId,
                         int64_t beginTime);
// Byte counts go out in KiB and times as their low 32 bits; failedUrl is UTF-8 text.
void ReportDownloadEnd(tn_reporter::Reporter* reporter, int32_t downloadType, int32_t gameId,
                       int64_t beginTime, int64_t endTime, int64_t downloadTime,
                       uint64_t totalBytes, uint64_t completedBytes, bool complete,
                       const std::string& failedUrl);
