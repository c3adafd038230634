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
    test::writeBytes(installed / "Ethernet_Update.xml", "not shipped");
    std::filesystem::create_directories(user / "LANGUAGE");
    test::writeBytes(user / "LANGUAGE" / "Italiano.lng", "1=mine\n");

    copyShippedFiles(installed.path(), user.path());

    EXPECT_EQ(test::readBytes(user / "LANGUAGE" / "English.lng"), "1=shipped\n");
    EXPECT_EQ(test::readBytes(user / "LANGUAGE" / "Italiano.lng"), "1=mine\n");
    EXPECT_EQ(test::readBytes(user / "MASTER" / "SimX4051.sim"), "image");
    EXPECT_FALSE(std::filesystem::exists(user / "LANGUAGE" / "nested"));
    EXPECT_FALSE(std::filesystem::exists(user / "Ethernet_Update.xml"));
}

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
    EXPECT_EQ(updateToolPath(program.path(), installed.path()), program / "Ethernet_Update");
    test::writeBytes(installed / "Ethernet_Update", "");
    EXPECT_EQ(updateToolPath(program.path(), installed.path()), installed / "Ethernet_Update");
    test::writeBytes(program / "Ethernet_Update", "");
    EXPECT_EQ(updateToolPath(program.path(), installed.path()), program / "Ethernet_Update");
}
