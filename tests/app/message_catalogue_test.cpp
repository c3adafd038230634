// The message catalogue: built-in texts, language file lines, encodings and the fall-back to English.
#include "app/message_catalogue.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace cfx;
using cfx::test::TempDir;

namespace {

// The language files are taken from the source tree, so the last test checks the very files kept
// there.
const std::filesystem::path kShippedLanguages = std::filesystem::path(CFX_SOURCE_DIR) / "data" / "LANGUAGE";

MessageCatalogue defaults()
{
    MessageCatalogue catalogue;
    catalogue.loadDefaultTexts();
    return catalogue;
}

} // namespace

TEST(MessageCatalogue, BuiltInTextsCoverEveryIndex)
{
    const MessageCatalogue c = defaults();
    EXPECT_EQ(c[0], "Begin");
    EXPECT_EQ(c[9], "None Configuration Opened ");
    EXPECT_EQ(c[11], "Opened Configuration of the Converter : ");
    EXPECT_EQ(c[972], "Scan && Decode");
    EXPECT_EQ(c[973], "M-Bus network configuration already exists for this configuration. Do you want to continue?");
    EXPECT_EQ(c[7], " ") << "an index no window uses";
    EXPECT_EQ(c[2399], " ");
    EXPECT_EQ(c[2400], "");
    EXPECT_EQ(c[-1], "");
}

TEST(MessageCatalogue, LanguageFileLines)
{
    const struct {
        const char* line;
        int index;
        const char* expected;
    } cases[] = {
        {"STR0009 = Nessuna configurazione aperta", 9, "Nessuna configurazione aperta"},
        {"STR0055 = \xC2\xB6Lingua selezionata : \xC2\xB6", 55, "Lingua selezionata : "},
        {"STR0972 = Scan && Decode /#/ button", 972, "Scan && Decode"},
        {"STR0011 = Configurazione aperta : ", 11, "Configurazione aperta :"},
        {"STR0011 = \xC2\xB6"
         "Configurazione aperta : \xC2\xB6",
         11, "Configurazione aperta : "},
        {"STR12=Text", 1, "Text"},
        {"STR12=Text", 12, "Information"},
        {"STR2400 = Text", 0, "Begin"},
        {"STR-1 = Text", 0, "Begin"},
        {"STR0040 = /#/ just a comment", 40, "Name of the new Configuration"},
        {"STR0040 =    ", 40, "Name of the new Configuration"},
        {"   \tSTR0017 = Nuova", 17, "Nuova"},
        {"str0017 = Nuova", 17, "New Configuration"},
        {"; STR0017 = Nuova", 17, "New Configuration"},
        {"STRx17 = Nuova", 17, "New Configuration"},
        {"STR0017 Nuova", 17, "New Configuration"},
        {"STR0017 = \xC2\xB6\xC2\xB6", 17, ""},
        {"STR0017 = \xC2\xB6 x \xC2\xB6 tail", 17, " x "},
        {"STR0017 = a \xC2\xB6 b", 17, "a "},
        {"STR0017 = a = b", 17, "a = b"},
        {"STR 17 = Nuova", 17, "Nuova"},
    };
    for (const auto& c : cases) {
        MessageCatalogue catalogue = defaults();
        catalogue.applyLanguageText(c.line);
        EXPECT_EQ(catalogue[c.index], c.expected) << c.line;
    }
}

TEST(MessageCatalogue, LineEndsAndLaterLinesWin)
{
    MessageCatalogue c = defaults();
    // Holds each kind of line end once, CR LF, a lone CR and a lone LF, and names index 17 twice
    // to show that the later line wins.
    c.applyLanguageText("STR0017 = one\r\nSTR0018 = two\rSTR0019 = three\nSTR0017 = again");
    EXPECT_EQ(c[17], "again");
    EXPECT_EQ(c[18], "two");
    EXPECT_EQ(c[19], "three");
}

TEST(MessageCatalogue, FileEncodings)
{
    TempDir dir;
    const auto file = dir / "X.lng";
    // The UTF-16 rows hold zero bytes, so their length is given: 2 bytes of mark and 8 characters
    // of 2 bytes make 18. Their literals are split before the "1" because "\01" would be read as
    // one octal escape. In the last row a lone E0 is not valid UTF-8, and the file is read as a
    // single-byte encoding instead.
    const struct {
        std::string bytes;
        const char* expected;
    } cases[] = {
        {"\xEF\xBB\xBFSTR0001 = Citt\xC3\xA0", "Citt\xC3\xA0"},
        {std::string("\xFF\xFES\0T\0R\0"
                     "1\0 \0=\0 \0\xE0\0",
                     18),
         "\xC3\xA0"},
        {std::string("\xFE\xFF\0S\0T\0R\0"
                     "1\0 \0=\0 \0\xE0",
                     18),
         "\xC3\xA0"},
        {"STR0001 = Citt\xC3\xA0", "Citt\xC3\xA0"},
        {"STR0001 = Citt\xE0", "Citt\xC3\xA0"},
    };
    for (const auto& c : cases) {
        test::writeBytes(file, c.bytes);
        MessageCatalogue catalogue = defaults();
        ASSERT_TRUE(catalogue.loadLanguageFile(file));
        EXPECT_EQ(catalogue[1], c.expected);
    }
}

// Three steps share one catalogue, so each also shows what is left from the step before.
// loadLanguage writes the language it settled on back into its argument, which is why the name is
// set again before each call.
TEST(MessageCatalogue, MissingLanguageFallsBackToEnglish)
{
    TempDir dir;
    MessageCatalogue c;
    std::string language = "Deutsch";
    loadLanguage(c, language, dir.path());
    EXPECT_EQ(language, "English");
    EXPECT_EQ(c[17], "New Configuration");

    test::writeBytes(dir / "English.lng", "STR0017 = Brand new");
    language = "Deutsch";
    loadLanguage(c, language, dir.path());
    EXPECT_EQ(language, "English");
    EXPECT_EQ(c[17], "Brand new") << "English.lng applies when the chosen file is missing";

    // Index 17 still holds "Brand new" from English.lng here. The Italian file names only index
    // 18, so 17 returns to the built-in text only if the catalogue is reset before loading.
    test::writeBytes(dir / "Italiano.lng", "STR0018 = Apri");
    language = "Italiano";
    loadLanguage(c, language, dir.path());
    EXPECT_EQ(language, "Italiano");
    EXPECT_EQ(c[17], "New Configuration") << "a new language starts from the built-in texts";
    EXPECT_EQ(c[18], "Apri");
}

// Unlike a missing file, one that exists but cannot be read does not change the language to
// English: the name stays and only the texts are the built-in ones.
TEST(MessageCatalogue, UnreadableLanguageFileKeepsBuiltInTexts)
{
    TempDir dir;
    std::filesystem::create_directory(dir / "Italiano.lng"); // exists, but cannot be read as a file
    MessageCatalogue c;
    std::string language = "Italiano";
    loadLanguage(c, language, dir.path());
    EXPECT_EQ(language, "Italiano");
    EXPECT_EQ(c[17], "New Configuration");
}

TEST(MessageCatalogue, OnlyAPlainNameInsideLanguageIsTaken)
{
    TempDir root;
    std::filesystem::create_directories(root / "LANGUAGE");
    std::filesystem::create_directories(root / "outside");
    // The file really exists at the place the first name points to, so following the path would
    // show in index 17 and not pass as a missing file.
    test::writeBytes(root / "outside" / "evil.lng", "STR0017 = Taken from outside");
    // "a/../../outside/evil" comes to the same place once its dots are resolved, and the name with
    // backslashes would do so where these separate folders.
    for (const char* name : {"../outside/evil", "..", ".", "", "a/../../outside/evil", "..\\outside\\evil"}) {
        MessageCatalogue c;
        std::string language = name;
        loadLanguage(c, language, root / "LANGUAGE");
        EXPECT_EQ(language, "English") << name;
        EXPECT_EQ(c[17], "New Configuration") << name;
    }
}

TEST(MessageCatalogue, AFifoOrAHugeLanguageFileIsRefusedWithoutReading)
{
    TempDir dir;
    ::mkfifo((dir / "Italiano.lng").c_str(), 0600); // no writer: reading it would wait for ever
    // The content is 15 bytes over the limit and starts with a valid line, so reading just a part
    // of it would change index 17 and be noticed.
    test::writeBytes(dir / "Huge.lng", "STR0017 = Huge\n" + std::string(MessageCatalogue::kMaxFileBytes, ' '));
    for (const char* name : {"Italiano", "Huge"}) {
        MessageCatalogue c;
        std::string language = name;
        loadLanguage(c, language, dir.path());
        EXPECT_EQ(c[17], "New Configuration") << name;
        // loadLanguage returns no error to test here, so the file is also loaded directly to see
        // the refusal itself.
        const auto refused = c.loadLanguageFile(dir / (std::string(name) + ".lng"));
        ASSERT_FALSE(refused) << name;
    }
}

TEST(MessageCatalogue, ShippedFilesAgreeWithTheBuiltInTexts)
{
    const MessageCatalogue builtIn = defaults();
    MessageCatalogue english = defaults();
    // Every index is first overwritten with "#". An index that English.lng leaves out keeps that
    // mark and fails the comparison below, where it would otherwise pass on its built-in text.
    for (int i = 0; i < MessageCatalogue::kSize; ++i)
        english.applyLanguageText("STR" + std::to_string(i) + " = \xC2\xB6#\xC2\xB6");
    ASSERT_TRUE(english.loadLanguageFile(kShippedLanguages / "English.lng"));
    MessageCatalogue italian = defaults();
    ASSERT_TRUE(italian.loadLanguageFile(kShippedLanguages / "Italiano.lng"));
    int translated = 0;
    for (int i = 0; i < MessageCatalogue::kSize; ++i) {
        EXPECT_EQ(english[i], builtIn[i]) << "English.lng names every index, index " << i;
        // A text equal to the English one does not count as translated. One that differs must
        // belong to an index in use, as unused ones hold a single space.
        if (italian[i] != builtIn[i]) {
            ++translated;
            EXPECT_NE(builtIn[i], " ") << "Italian text for an unused index " << i;
        }
    }
    // A lower bound only, so that an Italian file which loads but holds few texts does not pass.
    EXPECT_GT(translated, 300);
}
