// The update check's decision and the language list of the options dialog.
#include "app/message_catalogue.h"
#include "app/version_check.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace cfx;

// Checks which server answers count as a newer version, how version texts become numbers, and
// which language files are offered. The cases put the limit between 1.202, which is not newer, and
// 1.203, which is.
TEST(VersionCheck, AnswersOfTheServer)
{
    const struct {
        const char* answer;
        bool newer;
    } cases[] = {
        {"Ver. 1.203", true},
        {"Ver. 1.202", false},
        {"VER. 0.000", false},
        {"ver. 0.000", false},
        {"", false},
        {"   ", false},
        {"1.300", true},
        {"Ver. 1.2", false},
        {"Ver. 2.0a1", false},
        {"Ver. 1.201", false},
        {" Ver. 1.203 \r\n", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isNewerVersion(c.answer), c.newer) << '"' << c.answer << '"';
    EXPECT_EQ(Conv_Version("1.202"), 1202);
    // After "Ver. " the five characters "1.205" are used and the point is dropped, giving 1205. A
    // shorter text such as "1.2" gives -1.
    EXPECT_EQ(Conv_Version("Ver. 1.205 beta"), 1205) << "characters after the fifth are ignored";
    EXPECT_EQ(Conv_Version("Ver. 1.2"), -1);
    EXPECT_EQ(Conv_Version("x 1.2z4"), -1);
}

TEST(LanguageList, RegularWritableFilesSortedWithoutCase)
{
    test::TempDir dir;
    for (const char* name : {"italiano.lng", "English.lng", "Deutsch.lng", "readme.txt", "ReadOnly.lng"})
        test::writeBytes(dir / name, "STR0000 = x");
    ::chmod((dir / "ReadOnly.lng").c_str(), 0444);
    // Has the right extension but is a folder, so it must not be listed.
    std::filesystem::create_directory(dir / "Folder.lng");
    EXPECT_EQ(Create_Lang_List(dir.path()), (std::vector<std::string>{"Deutsch.lng", "English.lng", "italiano.lng"}));
    EXPECT_TRUE(Create_Lang_List(dir / "missing").empty());
}
