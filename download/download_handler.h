#pragma once
// What one game consists of and what has to happen on the machine once its files are down.
// The download task makes one handler per task and asks it, on every attempt, where the content
// lives, which content ids make up the game and which folder each id installs into.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "download/download_status.h"

class DownloadHandler {
  public:
    DownloadHandler(int32_t gameId, const std::u16string& installDir, EDownloadType type);
    virtual ~DownloadHandler();

    // The content server's base URL: scheme and host only, no trailing slash.
    virtual std::string GetBaseUrl();
    // The ids whose versions and file lists make up the game, in fetch order.
    virtual std::vector<int32_t> GetContentIds();
    // The folder a content id installs into; empty for an id the game does not have.
    virtual std::u16string GetInstallDir(int32_t contentId);
    virtual void OnBeforeDownload();
    // Runs after the last file is down, and also when nothing had to be fetched.
    virtual void Install();
    virtual void OnFailed();
    virtual void OnStopped();

    int32_t GameId() const { return gameId; }
    EDownloadType DownloadType() const { return downloadType; }

  protected:
    int32_t gameId;
    std::u16string installDir;
    EDownloadType downloadType;
};

// The Steam client: the client itself and its bootstrap content.
class SteamDownloadHandler : public DownloadHandler {
  public:
    static constexpr int32_t kGameId = 24197;
    SteamDownloadHandler(const std::u16string& installDir, EDownloadType type);
    std::vector<int32_t> GetContentIds() override;
    std::u16string GetInstallDir(int32_t contentId) override;
};

class GooseGooseDuckDownloadHandler : public DownloadHandler {
  public:
    static constexpr int32_t kGameId = 28238;
    GooseGooseDuckDownloadHandler(const std::u16string& installDir, EDownloadType type);
    std::u16string GetInstallDir(int32_t contentId) override;
};

// MIR M needs its runtime prerequisites installed and its launcher's registry values written.
class MIRMDownloadHandler : public DownloadHandler {
  public:
    static constexpr int32_t kGameId = 28942;
    MIRMDownloadHandler(const std::u16string& installDir, EDownloadType type);
    std::vector<int32_t> GetContentIds() override;
    std::u16string GetInstallDir(int32_t contentId) override;
    void Install() override;

    // Where the game keeps its prerequisite installer, below the install folder.
    static std::string PrerequisiteInstallerPath(const std::u16string& installDir);
};

// The handler for gameId (a plain DownloadHandler for an id without one of its own); null only
// when memory runs out.
std::unique_ptr<DownloadHandler> CreateDownloadHandler(int32_t gameId,
                                                       const std::u16string& installDir,
                                                       EDownloadType type);
