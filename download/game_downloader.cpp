#include "download/game_downloader.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "download/content_path.h"
#include "network/network_service.h"
#include "network/signed_url.h"
#include "platform/tree_file.h"
#include "support/debug_log.h"

namespace {

double Fraction(uint64_t part, uint64_t total) {
    return total == 0 ? 0.0 : static_cast<double>(part) / static_cast<double>(total);
}

std::string FailurePrefix(int32_t id) {
    return "下载游戏[" + std::to_string(id) + "]失败";
}

constexpr auto kSpeedPeriod = std::chrono::milliseconds(1000);

// Text from a list, with control bytes written as escapes so that it stays on its log line.
std::string Printable(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b != 0x7F) {
            out.push_back(c);
            continue;
        }
        out += "\\x";
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 0x0F]);
    }
    return out;
}

// Names the entry as its list does, with the two sizes that disagree.
std::string SizeMismatchText(const FileEntry& entry, const std::string& received) {
    const std::string& listed = entry.listedPath.empty() ? entry.path : entry.listedPath;
    return "[\"" + Printable(listed) + "\" of content " + std::to_string(entry.gameId) +
           " version " + Printable(entry.version) + ": " + received + " bytes received, " +
           std::to_string(entry.fileSize) + " listed]";
}

}  // namespace

GameDownloader::GameDownloader(int32_t gameId, StopTest isActive, std::string baseUrl,
                               FileQueue pendingFiles)
    : gameId(gameId),
      isActive(std::move(isActive)),
      baseUrl(std::move(baseUrl)),
      pendingFiles(std::move(pendingFiles)) {}

GameDownloader::~GameDownloader() {
    Stop();
    if (monitorThread.joinable()) monitorThread.join();
}

void GameDownloader::SetCallbacks(ProgressCallback progress, SpeedCallback speed, void* userValue) {
    progressCallback = progress;
    speedCallback = speed;
    userData = userValue;
}

void GameDownloader::Stop() {
    {
        std::lock_guard<std::mutex> lock(monitorMutex);
        stopped.store(true);
    }
    monitorWake.notify_all();
}

void GameDownloader::Report(int32_t status, uint64_t downloaded, uint64_t total) {
    if (progressCallback == nullptr) return;
    GameDownloadProgressInfo info;
    info.gameId = gameId;
    info.status = status;
    info.downloadedBytes = downloaded;
    info.totalBytes = total;
    info.progress = Fraction(downloaded, total);
    progressCallback(userData, info);
}

bool GameDownloader::Run(int32_t& retryCounter) {
    failedUrl.clear();
    if (baseUrl.empty() || pendingFiles.empty()) {
        LogError(FailurePrefix(gameId) + "，参数错误");
        return false;
    }

    uint64_t pendingSum = 0;
    for (const FileEntry& entry : pendingFiles) pendingSum += entry.fileSize;
    if (totalBytes.load() < pendingSum) totalBytes.store(pendingSum);
    // Progress carries on from the bytes that earlier attempts finished.
    completedBytes.store(totalBytes.load() - pendingSum);
    currentBytes.store(completedBytes.load());

    if (monitorThread.joinable()) monitorThread.join();
    stopped.store(false);
    monitorThread = std::thread(&GameDownloader::SpeedMonitor, this);

    CTarnicNetworkService* network = CTNSingleton<CTarnicNetworkService>::Instance();
    // Files of one folder one after the other go through the same folders: each is entered,
    // and checked, once for the attempt rather than once per file, for as long as its name
    // still leads to it.
    platform::TreeFolders folders;
    while (!pendingFiles.empty()) {
        const FileEntry& entry = pendingFiles.front();
        FileTransfer transfer{&entry, {}, false, 0};
        transfer.writer.SetJournal(journal);
        transfer.writer.SetFolders(&folders);
        std::string openError;
        const platform::TreeFileWriter::OpenResult opened =
            transfer.writer.Open(entry.installDir, entry.path, openError);
        if (opened == platform::TreeFileWriter::OpenResult::FolderFailed) {
            const std::string localPath = MakeLocalPath(entry.installDir, entry.path);
            const std::string folder = localPath.substr(0, localPath.find_last_of('/') + 1);
            LogError(FailurePrefix(entry.gameId) + "，创建目录失败：" + folder);
            Stop();
            return false;
        }
        // Never written under a shortened name, nor where the programs reading the folder
        // could not open it.
        if (opened == platform::TreeFileWriter::OpenResult::PathTooLong) {
            LogError(FailurePrefix(gameId) + "，文件路径过长：" +
                     MakeLocalPath(entry.installDir, entry.path));
            Stop();
            return false;
        }

        // Signed just before the transfer, so a long job never sends an expired signature. The
        // server is asked for the path as its list spells it.
        const std::string url = SignContentUrl(
            baseUrl, MakeFileUrlPath(entry.gameId, entry.version,
                                     entry.listedPath.empty() ? entry.path : entry.listedPath));
        std::string errorText = openError.empty() ? std::string() : "[" + openError + "]";
        bool ok = opened == platform::TreeFileWriter::OpenResult::Opened &&
                  network->DownloadToSink(url, MakeContentHeaderLines(), errorText,
                                          &GameDownloader::WriteBody, &transfer, this,
                                          &GameDownloader::OnTransferProgress);
        // A publisher reading this must see which entry of which list is wrong, and by how
        // much.
        if (ok && !entry.sizeUnknown && transfer.writer.BytesWritten() != entry.fileSize) {
            ok = false;
            errorText = SizeMismatchText(entry, std::to_string(transfer.writer.BytesWritten()));
        } else if (!ok && transfer.tooLong) {
            errorText = SizeMismatchText(entry, "at least " + std::to_string(transfer.received));
        }
        // Only now does the file take its name; until then whatever stood there stays.
        if (ok && !transfer.writer.Commit(openError)) {
            ok = false;
            errorText = "[" + openError + "]";
        }
        if (!ok) {
            transfer.writer.Discard();
            Report(Downloading, completedBytes.load(), totalBytes.load());
            failedUrl = url;
            std::string message = FailurePrefix(gameId) + ", 下载文件失败：" + url;
            if (!errorText.empty()) message += "，错误信息：" + errorText;
            LogError(message);
            Stop();
            return false;
        }

        completedBytes.fetch_add(entry.fileSize);
        currentBytes.store(completedBytes.load());
        pendingFiles.pop_front();
        retryCounter = 0;
    }
    return true;
}

size_t GameDownloader::WriteBody(char* data, size_t size, size_t count, void* context) {
    auto* transfer = static_cast<FileTransfer*>(context);
    const size_t bytes = size * count;
    if (bytes == 0) return 0;
    // A body that runs past its listed size is cut off here, before it reaches the disk, so a
    // hostile server can neither fill the disk nor push progress past the whole.
    const FileEntry& entry = *transfer->entry;
    if (!entry.sizeUnknown && bytes > entry.fileSize - transfer->writer.BytesWritten()) {
        transfer->tooLong = true;
        transfer->received = transfer->writer.BytesWritten() + bytes;
        return 0;
    }
    return transfer->writer.Write(data, bytes) ? bytes : 0;
}

int GameDownloader::OnTransferProgress(void* context, int64_t, int64_t dlNow, int64_t, int64_t) {
    auto* self = static_cast<GameDownloader*>(context);
    if (self == nullptr) return 1;
    if (!self->isActive(self->gameId)) return 1;
    const uint64_t received = dlNow > 0 ? static_cast<uint64_t>(dlNow) : 0;
    const uint64_t total = self->totalBytes.load();
    // A file without a listed size may bring more than the total; progress still ends at 1.
    const uint64_t current = std::min(self->completedBytes.load() + received, total);
    // Every call is reported, also those that bring nothing new (libcurl calls while it
    // connects or waits): a receiver that wants fewer lines drops the repeats itself.
    self->Report(Downloading, current, total);
    self->currentBytes.store(current);
    return 0;
}

int64_t GameDownloader::SecondsLeft(uint64_t total, uint64_t current, uint64_t delta) {
    if (delta == 0) return -1;
    if (current >= total) return 0;
    return static_cast<int64_t>(
        std::ceil(static_cast<double>(total - current) / static_cast<double>(delta)));
}

uint64_t GameDownloader::BytesSince(uint64_t previous, uint64_t current) {
    return current >= previous ? current - previous : 0;
}

void GameDownloader::SpeedMonitor() {
    uint64_t previous = currentBytes.load();
    for (;;) {
        const uint64_t current = currentBytes.load();
        const uint64_t delta = BytesSince(previous, current);
        previous = current;
        const auto speed = static_cast<uint64_t>(static_cast<double>(delta) * (1.0 / 1024.0));
        const int64_t secondsLeft = SecondsLeft(totalBytes.load(), current, delta);
        if (speedCallback != nullptr) speedCallback(userData, gameId, speed, secondsLeft);
        {
            std::unique_lock<std::mutex> lock(monitorMutex);
            monitorWake.wait_for(lock, kSpeedPeriod, [this] { return stopped.load(); });
        }
        if (stopped.load()) break;
        if (!isActive(gameId)) break;
    }
    if (speedCallback != nullptr) speedCallback(userData, gameId, 0, -1);
}
