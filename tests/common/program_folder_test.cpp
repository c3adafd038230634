/*
 * Checks how a user folder is filled from an installed copy of the program, and which of two
 * update tools is chosen. Each test builds both sides in temporary folders, calls copyShippedFiles
 * or updateToolPath, and looks at what is on disk or at the path returned. Copying may be
 * repeated: a later run renews files the user left alone and keeps edited ones, so the order of
 * writes and calls matters in the test that copies twice. The tool test likewise adds files
 * between its calls, as the answer changes with what exists.
 */
#include "common/program_folder.h"
#include "support/temp_dir.h"
#include "update/process_launcher.h"

#include <gtest/gtest.h>

using namespace cfx;

TEST(ProgramFolder, AnInstalledCopyFillsTheUserFolderWithoutTouchingTheUsersFiles)
{
    test::TempDir installed, user;
    std::filesystem::create_directories(installed / "LANGUAGE" / "nested");
    std::filesystem::create_directories(installed / "MASTER");
    test::writeBytes(installed / "LANGUAGE" / "English.lng", "1=shipped\n");
    test::writeBytes(installed / "LANGUAGE" / "Italiano.lng", "1=spedito\n");
    test::writeBytes(installed / "MASTER" / "SimX4051.sim", "image");
    // This file lies outside LANGUAGE and MASTER, so it must stay behind, as must the subfolder
    // nested inside LANGUAGE.
    test::writeBytes(installed / "Ethernet_Update.xml", "not shipped");
    std::filesystem::create_directories(user / "LANGUAGE");
    // The user's file has to exist before the copy runs, otherwise the shipped text would rightly
    // land there.
    test::writeBytes(user / "LANGUAGE" / "Italiano.lng", "1=mine\n");

    copyShippedFiles(installed.path(), user.path());

    EXPECT_EQ(test::readBytes(user / "LANGUAGE" / "English.lng"), "1=shipped\n");
    EXPECT_EQ(test::readBytes(user / "LANGUAGE" / "Italiano.lng"), "1=mine\n");
    EXPECT_EQ(test::readBytes(user / "MASTER" / "SimX4051.sim"), "image");
    EXPECT_FALSE(std::filesystem::exists(user / "LANGUAGE" / "nested"));
    EXPECT_FALSE(std::filesystem::exists(user / "Ethernet_Update.xml"));
}

TEST(ProgramFolder, CopiesCutShortByAFullDiskAreRepairedTheUsersChangesNever)
{
    test::TempDir installed, user;
    std::filesystem::create_directories(installed / "LANGUAGE");
    std::filesystem::create_directories(user / "LANGUAGE");
    // Long enough to be cut: the damaged copy below is the first 28000 of these 40000 bytes, so it
    // is an exact beginning of the shipped file. The user's own file differs from the first bytes
    // of its shipped version on.
    const std::string english(40000, 'e');
    test::writeBytes(installed / "LANGUAGE" / "English.lng", english);
    test::writeBytes(installed / "LANGUAGE" / "English.bmp", "flag");
    test::writeBytes(installed / "LANGUAGE" / "Italiano.lng", "1=spedito\n");
    // What a start on a full disk left before copies were atomic: a cut-short file and an empty one.
    test::writeBytes(user / "LANGUAGE" / "English.lng", english.substr(0, 28000));
    test::writeBytes(user / "LANGUAGE" / "English.bmp", "");
    test::writeBytes(user / "LANGUAGE" / "Italiano.lng", "1=mine, longer than the shipped text\n");

    copyShippedFiles(installed.path(), user.path());
    EXPECT_EQ(test::readBytes(user / "LANGUAGE" / "English.lng"), english);
    EXPECT_EQ(test::readBytes(user / "LANGUAGE" / "English.bmp"), "flag");
    EXPECT_EQ(test::readBytes(user / "LANGUAGE" / "Italiano.lng"), "1=mine, longer than the shipped text\n");

    // A newer shipped file replaces a copy the user never changed, not one the user edited.
    test::writeBytes(installed / "LANGUAGE" / "English.lng", english + "more");
    test::writeBytes(installed / "LANGUAGE" / "English.bmp", "new flag");
    // Both sides of this file have now changed since the first copy, and the user's version wins.
    // English.lng changed only on the shipped side, so it is renewed.
    test::writeBytes(user / "LANGUAGE" / "English.bmp", "my flag");
    copyShippedFiles(installed.path(), user.path());
    EXPECT_EQ(test::readBytes(user / "LANGUAGE" / "English.lng"), english + "more");
    EXPECT_EQ(test::readBytes(user / "LANGUAGE" / "English.bmp"), "my flag");
    // Of the names beginning with a dot, just .shipped may remain in the user's folder.
    for (const auto& entry : std::filesystem::directory_iterator(user / "LANGUAGE"))
        EXPECT_TRUE(entry.path().filename() == ".shipped" || entry.path().filename().string()[0] != '.')
            << "no temporary is left: " << entry.path();
}

// A missing source folder is no error, and both target folders are made all the same.
TEST(ProgramFolder, NothingShippedLeavesEmptyFolders)
{
    test::TempDir installed, user;
    copyShippedFiles(installed / "absent", user.path());
    EXPECT_TRUE(std::filesystem::is_directory(user / "LANGUAGE"));
    EXPECT_TRUE(std::filesystem::is_directory(user / "MASTER"));
}

TEST(ProgramFolder, TheUpdateToolInTheProgramFolderComesFirst)
{
    test::TempDir program, installed;
    // With no tool in either folder the path in the program folder is returned, although nothing
    // exists there.
    EXPECT_EQ(updateToolPath(program.path(), installed.path()), program / "Ethernet_Update");
    test::writeBytes(installed / "Ethernet_Update", "");
    EXPECT_EQ(updateToolPath(program.path(), installed.path()), installed / "Ethernet_Update");
    test::writeBytes(program / "Ethernet_Update", "");
    EXPECT_EQ(updateToolPath(program.path(), installed.path()), program / "Ethernet_Update");
}
