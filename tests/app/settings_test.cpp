// The settings file Vendrix.xml: each value read on its own, and the exact bytes written.
#include "app/app_state.h"
#include "app/settings.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace cfx;
using cfx::test::TempDir;

namespace {

// Exercises the settings file in both directions: the exact text written, and what is read back
// from whole, partial and damaged text. This constant holds a file with every value different from
// its default. It serves as the expected output of a write and, cut at chosen places, as the
// damaged input. Some tests call readSettings and writeSettings directly, while the one on keeping
// a damaged file goes through AppState, which reads in its constructor and writes in saveSettings.
constexpr const char* kFull = "<Conf_Settings><lastproj><projectname>Plant A</projectname></lastproj>"
                              "<lastipadd><ipaddress>10.0.0.9</ipaddress></lastipadd>"
                              "<lastlang><language>Italiano</language></lastlang>"
                              "<lastinternet><enable_internet>1</enable_internet><enable_update>1</enable_update>"
                              "<enable_jump_field_tables>1</enable_jump_field_tables>"
                              "<Double_Click_Auto_Size>1</Double_Click_Auto_Size></lastinternet></Conf_Settings>";

// Puts the text into a file of its own and reads it through readSettings, so the cases also cover
// the way from disk. The settings are returned by value and outlive the temporary folder.
Settings readText(const std::string& xml)
{
    TempDir dir;
    test::writeBytes(dir / "Vendrix.xml", xml);
    return readSettings(dir / "Vendrix.xml");
}

// The flags are joined with "or", so a single one that is set fails the check.
void expectDefaults(const Settings& s)
{
    EXPECT_EQ(s.projectName, "");
    EXPECT_EQ(s.ipAddress, "192.168.2.205");
    EXPECT_EQ(s.language, "English");
    EXPECT_FALSE(s.internetEnabled || s.updateCheckEnabled || s.enterJumpsToNextField || s.doubleClickAutoSize);
}

} // namespace

TEST(Settings, WritesTheExactStructureAndReadsItBack)
{
    TempDir dir;
    Settings s;
    s.projectName = "Plant A";
    s.ipAddress = "10.0.0.9";
    s.language = "Italiano";
    // All four flags are switched away from their default of false, so a flag lost in writing or
    // reading shows up below.
    s.internetEnabled = s.updateCheckEnabled = s.enterJumpsToNextField = s.doubleClickAutoSize = true;
    ASSERT_TRUE(writeSettings(dir / "Vendrix.xml", s));
    // Compared byte by byte: the file has no XML declaration, no indentation and no line break at
    // its end.
    EXPECT_EQ(test::readBytes(dir / "Vendrix.xml"), kFull);

    const Settings back = readSettings(dir / "Vendrix.xml");
    EXPECT_EQ(back.projectName, "Plant A");
    EXPECT_EQ(back.ipAddress, "10.0.0.9");
    EXPECT_EQ(back.language, "Italiano");
    EXPECT_TRUE(back.internetEnabled && back.updateCheckEnabled && back.enterJumpsToNextField &&
                back.doubleClickAutoSize);
}

TEST(Settings, DefaultsAreWrittenAsZeroFlagsAndEmptyName)
{
    // An empty project name is written as an opening and a closing tag, not as one self-closing
    // element, and a false flag is written as 0 rather than left out.
    EXPECT_EQ(settingsXml(Settings{}),
              "<Conf_Settings><lastproj><projectname></projectname></lastproj>"
              "<lastipadd><ipaddress>192.168.2.205</ipaddress></lastipadd>"
              "<lastlang><language>English</language></lastlang>"
              "<lastinternet><enable_internet>0</enable_internet><enable_update>0</enable_update>"
              "<enable_jump_field_tables>0</enable_jump_field_tables>"
              "<Double_Click_Auto_Size>0</Double_Click_Auto_Size></lastinternet></Conf_Settings>");
}

TEST(Settings, MissingFileOrMalformedXmlGivesEveryDefault)
{
    TempDir dir;
    // Nothing has been written to the folder yet, so this is the missing file.
    expectDefaults(readSettings(dir / "Vendrix.xml"));
    // projectname is closed here but its wrapper lastproj is not, so X is not taken. A value
    // counts only once its wrapper is complete.
    expectDefaults(readText("<Conf_Settings><lastproj><projectname>X</projectname>"));
    expectDefaults(readText(""));
}

TEST(Settings, ADamagedFileGivesWhatCouldBeReadAndSaysWhy)
{
    TempDir dir;
    const std::string full = kFull;
    // Cut inside the language: the project and the address were read whole, the language may be cut short.
    test::writeBytes(dir / "Vendrix.xml", full.substr(0, full.find("Italiano") + 3));
    std::string damage;
    // The optional second argument receives the reason for the damage, while the returned settings
    // hold what could be read.
    const Settings s = readSettings(dir / "Vendrix.xml", &damage);
    EXPECT_EQ(s.projectName, "Plant A");
    EXPECT_EQ(s.ipAddress, "10.0.0.9");
    // The cut leaves "Ita" in the file. The default is used instead of that fragment.
    EXPECT_EQ(s.language, "English");
    EXPECT_NE(damage.find("Vendrix.xml"), std::string::npos) << damage;

    // A root without any values is well-formed, so its defaults come without a damage message.
    for (const std::string& whole : {full, std::string("<Conf_Settings/>")}) {
        test::writeBytes(dir / "Vendrix.xml", whole);
        damage.clear();
        (void)readSettings(dir / "Vendrix.xml", &damage);
        EXPECT_EQ(damage, "");
    }
    std::filesystem::remove(dir / "Vendrix.xml");
    (void)readSettings(dir / "Vendrix.xml", &damage);
    EXPECT_EQ(damage, "") << "a missing file is a first start, not a damage";
}

TEST(Settings, ADamagedFileIsKeptBeforeTheFirstRewrite)
{
    TempDir program;
    const std::string full = kFull;
    // Ends the text five characters into the tag, at "<last". The wrappers of the project and the
    // address are complete before it, so both values can still be read.
    const std::string damaged = full.substr(0, full.find("<lastlang>") + 5);
    test::writeBytes(program / "Vendrix.xml", damaged);
    AppState state(program.path());
    EXPECT_EQ(state.settings.ipAddress, "10.0.0.9");
    // The first save after reading a damaged file puts the damaged bytes aside under the name
    // Vendrix.xml.damaged, then writes the good file.
    ASSERT_TRUE(state.saveSettings());
    EXPECT_EQ(test::readBytes(program / "Vendrix.xml.damaged"), damaged);
    struct stat st {};
    ::stat((program / "Vendrix.xml.damaged").c_str(), &st);
    // Only the owner may read or write the kept copy.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The name recovered from the damaged file has gone into the rewritten one.
    EXPECT_EQ(readSettings(program / "Vendrix.xml").projectName, "Plant A");

    // Changes a value so that the second save has new content. By now Vendrix.xml is whole, and
    // copying it aside again would destroy the only copy of the damaged bytes.
    state.settings.ipAddress = "10.0.0.10";
    ASSERT_TRUE(state.saveSettings());
    EXPECT_EQ(test::readBytes(program / "Vendrix.xml.damaged"), damaged)
        << "kept once, never overwritten by a good file";
}

TEST(Settings, EachValueFallsBackOnItsOwn)
{
    // There is no lastproj at all, and lastlang lacks its language element. Neither gap affects
    // the address between them.
    const Settings noProject = readText("<Any><lastipadd><ipaddress>1.2.3.4</ipaddress></lastipadd>"
                                        "<lastlang><wrong>Deutsch</wrong></lastlang></Any>");
    EXPECT_EQ(noProject.projectName, "");
    EXPECT_EQ(noProject.ipAddress, "1.2.3.4") << "the root's name is not checked";
    EXPECT_EQ(noProject.language, "English") << "value element missing inside its wrapper";

    const Settings empties = readText("<R><lastproj><projectname/></lastproj><lastipadd><ipaddress></ipaddress>"
                                      "</lastipadd><lastlang><language>  Italiano </language></lastlang></R>");
    EXPECT_EQ(empties.ipAddress, "") << "present but empty stays empty";
    EXPECT_EQ(empties.language, "  Italiano ") << "texts are taken as they are";
}

TEST(Settings, FlagsAreOneOnlyForExactlyOne)
{
    // The text must be "1" and nothing else: a leading space, the word true and the number 2 all
    // read as false. Only the third flag is set.
    const Settings s = readText("<R><lastinternet><enable_internet> 1</enable_internet><enable_update>true"
                                "</enable_update><enable_jump_field_tables>1</enable_jump_field_tables>"
                                "<Double_Click_Auto_Size>2</Double_Click_Auto_Size></lastinternet></R>");
    EXPECT_FALSE(s.internetEnabled);
    EXPECT_FALSE(s.updateCheckEnabled);
    EXPECT_TRUE(s.enterJumpsToNextField);
    EXPECT_FALSE(s.doubleClickAutoSize);

    // The same elements directly below the root are not found, since flags are looked up inside
    // their wrapper.
    const Settings noWrapper = readText("<R><enable_internet>1</enable_internet><enable_update>1</enable_update></R>");
    EXPECT_FALSE(noWrapper.internetEnabled || noWrapper.updateCheckEnabled) << "flags outside lastinternet";
}
