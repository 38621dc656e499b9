// The record of what one install made, as the writer feeds it: a file fetched again stays the
// install's, a file of another's that the install replaced stays another's, and the stop takes
// back files first and folders from the deepest up, however they were recorded.
#include "download/install_record.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/file_system.h"
#include "platform/text.h"
#include "platform/tree_file.h"
#include "tests/download/temp_folder.h"

namespace fs = std::filesystem;

namespace {

void WriteAsInstall(CInstallRecord& record, const std::string& root, const std::string& relative,
                    const std::string& bytes) {
    platform::TreeFileWriter writer;
    writer.SetJournal(&record);
    std::string error;
    ASSERT_EQ(writer.Open(root, relative, error), platform::TreeFileWriter::OpenResult::Opened)
        << error;
    ASSERT_TRUE(writer.Write(bytes.data(), bytes.size()));
    ASSERT_TRUE(writer.Commit(error)) << error;
}

TEST(InstallRecordTest, AFileFetchedAgainStaysTheInstallsAndAnothersStaysAnothers) {
    TempFolder place;
    CInstallRecord record;
    place.Write("game/theirs.txt", "theirs");
    WriteAsInstall(record, place.Path(), "game/ours.txt", "first");
    WriteAsInstall(record, place.Path(), "game/ours.txt", "fetched again");
    WriteAsInstall(record, place.Path(), "game/theirs.txt", "replaced");
    WriteAsInstall(record, place.Path(), "game/theirs.txt", "and again");
    EXPECT_EQ(record.FileCount(), 1u);
    EXPECT_EQ(record.FolderCount(), 0u) << "game was there before";
    record.RemoveRecorded();
    EXPECT_FALSE(place.Exists("game/ours.txt"));
    EXPECT_EQ(place.Read("game/theirs.txt"), "and again");
    EXPECT_EQ(record.FileCount(), 0u);
}

TEST(InstallRecordTest, FoldersGoDeepestFirstWhateverOrderTheyWereRecordedIn) {
    TempFolder place;
    CInstallRecord pressed, downloaded;
    std::string error;
    const std::string install = place.Path() + "/new/Steam";
    // The download's folders are made (and recorded) before the record of the install press,
    // which made the outer ones, is taken over.
    ASSERT_TRUE(platform::CreateFolderTree(install, error, &pressed)) << error;
    WriteAsInstall(downloaded, install, "Steam/bin/a.dll", "a");
    WriteAsInstall(downloaded, install, "tarnic/tarnic.exe", "t");
    downloaded.Adopt(pressed);
    EXPECT_EQ(pressed.FolderCount(), 0u);
    EXPECT_EQ(downloaded.FolderCount(), 5u);
    downloaded.RemoveRecorded();
    EXPECT_FALSE(place.Exists("new"));
    EXPECT_TRUE(fs::is_directory(place.Path()));
    // A second removal finds nothing left to do.
    downloaded.RemoveRecorded();
    EXPECT_TRUE(fs::is_directory(place.Path()));
}

TEST(InstallRecordTest, OneRecordPerInstallFolder) {
    const auto a = CInstallRecord::ForFolder(u"/a folder/Steam");
    EXPECT_EQ(CInstallRecord::ForFolder(u"/a folder/Steam"), a);
    EXPECT_NE(CInstallRecord::ForFolder(u"/another/Steam"), a);
}

}  // namespace
