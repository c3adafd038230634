// Configurations: creating, listing, finding, and reopening at start.
#include "app/app_state.h"
#include "app/projects.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace cfx;
using cfx::test::TempDir;

// Exercises how configurations are created, listed and looked up by name, and which one an
// AppState opens when it starts. The Projects tests call the free functions directly on a
// temporary folder or a list of names. The AppStart tests build an AppState on a program folder,
// and two of them first put Vendrix.xml in place. That order matters, because the constructor
// decides what is open from what it finds on disk.
TEST(Projects, CreateMakesTheFolderWithAnEmptyBinAndNothingElse)
{
    TempDir projects;
    ASSERT_EQ(createProject(projects.path(), "Plant A"), NewProjectRefusal::None);
    EXPECT_TRUE(std::filesystem::is_directory(projects / "Plant A" / "bin"));
    EXPECT_TRUE(std::filesystem::is_empty(projects / "Plant A" / "bin"));
    // The {} is the end iterator, so distance counts the direct entries of the new folder. The 1
    // is bin itself: no parameter file is written at creation.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(projects / "Plant A"), {}), 1);
}

TEST(Projects, CreateRefusals)
{
    TempDir projects;
    ASSERT_EQ(createProject(projects.path(), "Plant A"), NewProjectRefusal::None);
    // A plain file already has this name. It gives CannotCreate, while the existing folder "Plant
    // A" gives AlreadyExists.
    test::writeBytes(projects / "notes.txt", "a file, not a configuration");
    const struct {
        // A std::string rather than a char pointer, so that a name can hold a zero byte.
        // std::string("nul\0l", 5) keeps all five characters, where a pointer would end the name
        // after "nul".
        std::string name;
        NewProjectRefusal refusal;
    } cases[] = {
        {"", NewProjectRefusal::EmptyName},
        {"Plant A", NewProjectRefusal::AlreadyExists},
        {"notes.txt", NewProjectRefusal::CannotCreate},
        {".", NewProjectRefusal::CannotCreate},
        {"..", NewProjectRefusal::CannotCreate},
        {"../escape", NewProjectRefusal::CannotCreate},
        {"a/b", NewProjectRefusal::CannotCreate},
        {"a\\b", NewProjectRefusal::CannotCreate},
        {std::string("nul\0l", 5), NewProjectRefusal::CannotCreate},
        {"Plant\rA", NewProjectRefusal::CannotCreate},
        {"Plant\nA", NewProjectRefusal::CannotCreate},
        {"tab\tbed", NewProjectRefusal::CannotCreate},
        {"\x1B[31mred", NewProjectRefusal::CannotCreate},
        {"del\x7F", NewProjectRefusal::CannotCreate},
    };
    for (const auto& c : cases)
        EXPECT_EQ(createProject(projects.path(), c.name), c.refusal) << c.name;
    // "../escape" joined to the projects folder would land beside it, so the check looks in the
    // parent folder.
    EXPECT_FALSE(std::filesystem::exists(projects.path().parent_path() / "escape"));
    // No refused name left a folder behind. notes.txt is missing from the list because it is a
    // file.
    EXPECT_EQ(listConfigurations(projects.path()), std::vector<std::string>{"Plant A"});
    // Names compare as the file system does: case-sensitive here.
    EXPECT_EQ(createProject(projects.path(), "plant a"), NewProjectRefusal::None);
    // Letters beyond ASCII are no control characters.
    EXPECT_EQ(createProject(projects.path(), "W\u00E4rme S\u00FCd"), NewProjectRefusal::None);
    // The folder that is to hold the configuration must exist already; it is not created on the
    // way.
    EXPECT_EQ(createProject(projects / "missing", "X"), NewProjectRefusal::CannotCreate);
}

TEST(Projects, ListsFoldersOnlyWithoutHiddenOnes)
{
    TempDir projects;
    for (const char* name : {"Zulu", "Alpha", "Plant A", ".hidden"})
        std::filesystem::create_directory(projects / name);
    test::writeBytes(projects / "file.xml", "");
    auto names = listConfigurations(projects.path());
    // Sorted here so that the test does not depend on the order in which the listing returns the
    // folders.
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Plant A", "Zulu"}));
    // A missing projects folder counts as having no configurations and gives an empty list.
    EXPECT_TRUE(listConfigurations(projects / "missing").empty());
}

// The result is the index in the list, or -1 when no name is equal. "Plant A" gives 2 although
// "plant a" stands before it at 1, and the mere beginning "Plant" matches nothing.
TEST(Projects, SearchOpenConfComparesAsTheFileSystem)
{
    const std::vector<std::string> names{"Alpha", "plant a", "Plant A", "Zulu"};
    EXPECT_EQ(searchOpenConf(names, "Plant A"), 2);
    EXPECT_EQ(searchOpenConf(names, "plant a"), 1);
    EXPECT_EQ(searchOpenConf(names, "PLANT A"), -1);
    EXPECT_EQ(searchOpenConf(names, "Zulu"), 3);
    EXPECT_EQ(searchOpenConf(names, ""), -1);
    EXPECT_EQ(searchOpenConf(names, "Plant"), -1);
}

TEST(AppStart, FirstStartInAnEmptyFolder)
{
    TempDir program;
    AppState state(program.path());
    // Only the AppState constructor has run by now, so these three folders are its work.
    for (const char* folder : {"MASTER", "PROJECTS", "LANGUAGE"})
        EXPECT_TRUE(std::filesystem::is_directory(program / folder)) << folder;
    EXPECT_FALSE(state.isOpen());
    EXPECT_EQ(state.settings.ipAddress, "192.168.2.205");
    EXPECT_EQ(state.settings.language, "English");
    EXPECT_FALSE(state.settings.internetEnabled || state.settings.updateCheckEnabled);
    // The program folder started out empty, so this text is available without any language file on
    // disk.
    EXPECT_EQ(state.catalogue[9], "None Configuration Opened ");
    EXPECT_TRUE(state.files().parGen.empty());
}

TEST(AppStart, ReopensTheRememberedConfigurationOnlyWhenItsFolderExists)
{
    TempDir program;
    std::filesystem::create_directories(program / "PROJECTS" / "Plant A");
    Settings remembered;
    remembered.projectName = "Plant A";
    // The settings must be on disk before the AppState is built, as its constructor takes the
    // remembered name from them.
    ASSERT_TRUE(writeSettings(program / "Vendrix.xml", remembered));
    {
        // The inner block ends this AppState before the folder is removed, so the second one
        // starts afresh with the same settings file.
        AppState state(program.path());
        ASSERT_TRUE(state.isOpen());
        EXPECT_EQ(state.files().parGen, program / "PROJECTS" / "Plant A" / "ParGen.xml");
        EXPECT_EQ(state.files().mBus, program / "PROJECTS" / "Plant A" / "M_Bus.xml");
        EXPECT_EQ(state.files().snmpTrap, program / "PROJECTS" / "Plant A" / "SNMP_Trap.xml");
    }
    std::filesystem::remove_all(program / "PROJECTS" / "Plant A");
    AppState state(program.path());
    EXPECT_FALSE(state.isOpen());
    // The name and the open state are separate: with the folder gone nothing is open, yet the name
    // stays and is saved again.
    EXPECT_EQ(state.configurationName(), "Plant A") << "kept, and written back on exit";
    ASSERT_TRUE(state.saveSettings());
    EXPECT_EQ(readSettings(program / "Vendrix.xml").projectName, "Plant A");
}

TEST(AppStart, ARememberedNameOutsideProjectsIsNotOpened)
{
    TempDir program;
    Settings remembered;
    // PROJECTS/.. is the program folder, which does exist. A test for an existing folder alone
    // would therefore accept this name.
    remembered.projectName = "..";
    ASSERT_TRUE(writeSettings(program / "Vendrix.xml", remembered));
    EXPECT_FALSE(AppState(program.path()).isOpen());
}

TEST(AppStart, OpeningNothingLeavesNoConfigurationOpen)
{
    TempDir program;
    AppState state(program.path());
    // The test makes no folder for Alpha, yet the configuration counts as open afterwards. The
    // condition on the folder applies to the name remembered at start.
    state.openConfiguration("Alpha");
    EXPECT_TRUE(state.isOpen());
    // An empty name closes the configuration: the name and the file paths are emptied together
    // with the open state.
    state.openConfiguration("");
    EXPECT_FALSE(state.isOpen());
    EXPECT_EQ(state.configurationName(), "");
    EXPECT_TRUE(state.files().mBus.empty());
}
