/*
 * Turns the start and end of a download into a text map and a whole-number map and passes both to
 * Reporter::Report. CommonStrings supplies the members the two records share, and the small
 * helpers fit wider values into the 32-bit integer members.
 */
#include "telemetry/download_events.h"

#include "platform/text.h"

namespace {

// Any value other than 1 is reported as a download.
std::u16string DownloadTypeText(int32_t downloadType) {
    return downloadType == 1 ? u"update" : u"download";
}

// Keeps the value modulo 2^32: 4294967301 becomes 5, and -1 becomes 4294967295.
uint32_t Low32(int64_t value) {
    return static_cast<uint32_t>(static_cast<uint64_t>(value));
}

// Rounds down, so 1023 bytes give 0 and 1536 give 1. Counts below 4 TiB fit the result.
uint32_t Kilobytes(uint64_t bytes) {
    return static_cast<uint32_t>(bytes / 1024);
}

tn_reporter::StringMembers CommonStrings(const char16_t* eventId, int32_t downloadType) {
    return {{u"_x", u"game_download_status"},
            {u"download_event_id", eventId},
            {u"download_type", DownloadTypeText(downloadType)}};
}

}  // namespace

void ReportDownloadBegin(tn_reporter::Reporter* reporter, int32_t downloadType, int32_t gameId,
                         int64_t beginTime) {
    if (reporter == nullptr) return;
    const tn_reporter::IntegerMembers integers = {
        {u"game_id", static_cast<uint32_t>(gameId)},
        {u"download_time_begin", Low32(beginTime)},
    };
    reporter->Report(integers, CommonStrings(u"download_begin", downloadType));
}

void ReportDownloadEnd(tn_reporter::Reporter* reporter, int32_t downloadType, int32_t gameId,
                       int64_t beginTime, int64_t endTime, int64_t downloadTime,
                       uint64_t totalBytes, uint64_t completedBytes, bool complete,
                       const std::string& failedUrl) {
    if (reporter == nullptr) return;
    const tn_reporter::IntegerMembers integers = {
        {u"game_id", static_cast<uint32_t>(gameId)},
        {u"download_time_begin", Low32(beginTime)},
        {u"download_time_end", Low32(endTime)},
        {u"download_time", Low32(downloadTime)},
        {u"is_download_complete", complete ? 1u : 0u},
        {u"total_file_size_kb", Kilobytes(totalBytes)},
        {u"downloaded_file_size_kb", Kilobytes(completedBytes)},
    };
    tn_reporter::StringMembers strings = CommonStrings(u"download_end", downloadType);
    // Set even when failedUrl is empty, so the key is present in every end record.
    strings[u"download_failed_url"] = platform::Utf8ToUtf16(failedUrl);
    reporter->Report(integers, strings);
}
