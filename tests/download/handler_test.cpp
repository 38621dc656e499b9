/*
 * Checks which handler the factory builds for a game id, through the ids it reports, the install
 * folder it gives for each id and, for two games, its concrete type. A second test sets the
 * content server address in the environment and expects handlers of four ids to return it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "download/download_handler.h"
#include "tests/platform/scoped_env.h"

namespace {

const std::u16string kDir = u"/opt/游戏 dir";

TEST(DownloadHandlerTest, EachGameIdGetsItsHandlerWithItsIdTables) {
    struct Case {
        int32_t gameId;
        std::vector<int32_t> contentIds;
        std::vector<int32_t> installsInto;  // ids whose install folder is the user's folder
        std::vector<int32_t> notInstalled;  // ids the handler does not know
    };
    // An id can have an install folder without being a content id: 338667108 resolves to the
    // user's folder under 24197 but is missing from its content ids. An unknown id yields an empty
    // folder, not an error.
    const Case cases[] = {
        {24197, {24197, 332904061}, {24197, 332904061, 338667108}, {28238, 1}},
        {28238, {28238}, {28238}, {24197, 28942}},
        {28942, {28942, 332904049}, {28942, 332904049, 338183711}, {24197, 332904061}},
        {777, {777}, {777, 1, 24197, -5}, {}},  // the plain handler serves every id
    };
    for (const Case& c : cases) {
        auto handler = CreateDownloadHandler(c.gameId, kDir, EDownloadType::Update);
        ASSERT_TRUE(handler) << c.gameId;
        EXPECT_EQ(handler->GameId(), c.gameId);
        EXPECT_EQ(handler->DownloadType(), EDownloadType::Update);
        EXPECT_EQ(handler->GetContentIds(), c.contentIds) << c.gameId;
        for (int32_t id : c.installsInto) EXPECT_EQ(handler->GetInstallDir(id), kDir) << id;
        for (int32_t id : c.notInstalled) EXPECT_EQ(handler->GetInstallDir(id), u"") << id;
    }
    // The temporary handler lives until the end of the full expression, so the raw pointer is
    // still valid during the cast.
    EXPECT_NE(dynamic_cast<SteamDownloadHandler*>(
                  CreateDownloadHandler(24197, kDir, EDownloadType::Download).get()),
              nullptr);
    EXPECT_NE(dynamic_cast<MIRMDownloadHandler*>(
                  CreateDownloadHandler(28942, kDir, EDownloadType::Download).get()),
              nullptr);
}

TEST(DownloadHandlerTest, EveryHandlerUsesTheConfiguredContentServer) {
    scoped_env_detail::Set("KELVANE_CONTENT_URL", "http://127.0.0.9:4711");
    for (int32_t id : {24197, 28238, 28942, 5}) {
        EXPECT_EQ(CreateDownloadHandler(id, kDir, EDownloadType::Download)->GetBaseUrl(),
                  "http://127.0.0.9:4711");
    }
    // The variable belongs to the whole process and would reach later tests. The checks above use
    // EXPECT, which does not return on a mismatch, so this line still runs.
    scoped_env_detail::Unset("KELVANE_CONTENT_URL");
}

}  // namespace
