// The stand-in update tool's reading of Ethernet_Update.xml: every value checked, every path read back as written.
#include "common/xml_util.h"
#include "support/temp_dir.h"
#include "update/job_file.h"
#include "update_tool/update_job_reader.h"
#include "update_tool/update_run.h"

#include <gtest/gtest.h>

#include <pugixml.hpp>

using namespace cfx;
using cfx::test::TempDir;

namespace {

// The job the configurator writes, with one value changed (or the element removed, for a null text).
std::string jobWith(const char* element, int operation, const char* text)
{
    pugi::xml_document doc;
    doc.load_string(jobXml("127.0.0.2", UpdateOptions{}, "/opt/cfx4051/MASTER", "/opt/cfx4051/PROJECTS/P").c_str());
    pugi::xml_node parent = doc.document_element();
    if (operation > 0) {
        // Operations are counted from 1, as in the error messages: 3 starts at the first child and
        // steps on twice.
        parent = parent.child("Operations").first_child();
        for (int i = 1; i < operation; ++i)
            parent = parent.next_sibling();
    }
    // A misspelt element gives a null node, on which pugixml's calls do nothing; the job would
    // then stay valid and the row expecting a refusal would fail.
    pugi::xml_node node = parent.child(element);
    if (text)
        node.text().set(text);
    else
        parent.remove_child(node);
    return toRawXml(doc);
}

} // namespace

TEST(UpdateJobReader, ReadsTheJobTheConfiguratorWrites)
{
    TempDir folder;
    // Only the title is changed, to show that free text there does not make the job invalid.
    test::writeBytes(folder / kJobFileName, jobWith("Title", 0, "any title"));
    const auto job = readUpdateJob(folder / kJobFileName);
    ASSERT_TRUE(job) << job.error();
    EXPECT_EQ(job->deviceAddress, (std::array<std::uint8_t, 4>{127, 0, 0, 2}));
    EXPECT_EQ(job->bootPort, 2008);
    // An ASSERT, since the indexed checks below would read past the end of a shorter list.
    ASSERT_EQ(job->operations.size(), 6u);
    // Index 3 is the fourth operation, the one the messages call Operation 4.
    EXPECT_EQ(job->operations[3].file, "/opt/cfx4051/PROJECTS/P/bin/bank1.bin");
    EXPECT_EQ(job->operations[3].startAddress, 0x68000u);

    // Neither Firmware nor Project: nothing to do, and still a sound job.
    test::writeBytes(folder / kJobFileName, jobXml("127.0.0.2", {false, false, false, false}, "/M", "/P"));
    const auto empty = readUpdateJob(folder / kJobFileName);
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_TRUE(empty->operations.empty());
}

TEST(UpdateJobReader, EveryBadValueIsRefusedWithItsPlace)
{
    // The large start addresses sit on number limits: 9223372036854775808 is 2^63, one above the
    // signed 64-bit maximum, 0x10000000000000000 is 2^64 and 0x100000000 is 2^32. A parser that
    // wraps or cuts off would turn some of them into plausible addresses. The port 0x2710 would be
    // 10000, within range, but ports are refused in hexadecimal.
    const struct {
        const char* element;
        int operation; // 0: a child of the root
        // Null removes the element and is reported as missing, whereas an empty text leaves it in
        // place and is reported as a bad value.
        const char* text;
        // Looked for as a part of the error, so a row may leave out the operation number or the
        // quoted value.
        const char* message;
    } cases[] = {
        {"Ope_Start_Address", 1, "9223372036854775808",
         "Operation 1: Ope_Start_Address must be a number of 32 bits, "
         "not \"9223372036854775808\""},
        {"Ope_Start_Address", 3, "0x10000000000000000", "Operation 3: Ope_Start_Address must be a number of 32 bits"},
        {"Ope_Start_Address", 2, "0x100000000", "Operation 2: Ope_Start_Address must be a number of 32 bits"},
        {"Ope_Start_Address", 2, "NaN", "Ope_Start_Address must be a number of 32 bits, not \"NaN\""},
        {"Ope_Start_Address", 2, "-1", "Ope_Start_Address must be a number of 32 bits"},
        {"Ope_Start_Address", 6, nullptr, "Operation 6: Ope_Start_Address is missing"},
        {"Operations", 0, nullptr, "Operations is missing"},
        {"Boot_Port", 0, "-1", "Boot_Port must be a port number 1..65535, not \"-1\""},
        {"Boot_Port", 0, "65536", "Boot_Port must be a port number 1..65535"},
        {"Boot_Port", 0, "0", "Boot_Port must be a port number 1..65535"},
        {"Boot_Port", 0, "", "Boot_Port must be a port number 1..65535"},
        {"Application_Port", 0, "0x2710", "Application_Port must be a port number 1..65535"},
        {"IP_Address_Dev", 0, "10.0.0.300", "IP_Address_Dev must be an IPv4 address"},
        {"Version", 0, "1.0", "Version must be a decimal number"},
        {"Address_Protection", 0, "protect", "Address_Protection must be a number of 32 bits"},
        {"Protections", 0, nullptr, "Protections is missing"},
        {"Ope_FileName", 4, "", "Operation 4: Ope_FileName must be a file name, not \"\""},
        {"Ope_Read_Back", 5, "2", "Operation 5: Ope_Read_Back must be 0 or 1"},
        {"Ope_Protection_Enabled", 1, "0x81,, 0x127", "Ope_Protection_Enabled must be a list of numbers of 32 bits"},
        {"Ope_IP_Address", 1, "somewhere", "Ope_IP_Address must be empty or an IPv4 address"},
        {"Ope_WID_Data", 1, nullptr, "Operation 1: Ope_WID_Data is missing"},
    };
    TempDir folder;
    const auto file = folder / kJobFileName;
    for (const auto& c : cases) {
        // Each row starts from a newly built job, so exactly one thing is wrong at a time.
        test::writeBytes(file, jobWith(c.element, c.operation, c.text));
        const auto job = readUpdateJob(file);
        ASSERT_FALSE(job) << c.element << " " << (c.text ? c.text : "(removed)");
        // The error has to begin with the path of the job file, ahead of the place inside it.
        EXPECT_TRUE(job.error().starts_with(file.string() + ": ")) << job.error();
        EXPECT_NE(job.error().find(c.message), std::string::npos) << job.error();
    }
    // Well-formed XML with a different root name must be refused too.
    test::writeBytes(file, "<Ethernet_Updat/>");
    EXPECT_FALSE(readUpdateJob(file));
}

// Whatever the folders are called, the tool and any XML reader find the very files the configurator means.
TEST(UpdateJobReader, EveryPathReadsBackByteForByte)
{
    // XML parsers turn a raw CR or CR LF into LF, so those names survive only if the CR is written
    // as a character reference. The typed &#13; is the opposite case: its ampersand must be
    // escaped, or it would come back as a CR. The byte E9 followed by a blank is not valid UTF-8,
    // so names must pass through without conversion.
    const std::string names[] = {
        "Plant\rA",
        "Plant\r\nA",
        "Plant\nA",
        "tab\there",
        " blanks around ",
        "amp & <angle> \"quote\" 'apos' ]]>",
        std::string("control \x01\x08\x0B\x0C\x1B\x1F\x7F", 15),
        "latin-1 \xE9 and UTF-8 \xC3\xA9",
        "&#13; typed",
    };
    TempDir program;
    for (const std::string& name : names) {
        // The name appears both inside the path and at its end, and the folder is never created,
        // so names that a file system might reject can be tested as well.
        const std::filesystem::path configuration = "/srv/" + name + "/PROJECTS/" + name;
        ASSERT_TRUE(Compile_XML_Job(program.path(), "10.0.0.7", UpdateOptions{}, configuration));
        const auto job = readUpdateJob(program / kJobFileName);
        ASSERT_TRUE(job) << job.error();
        ASSERT_EQ(job->operations.size(), 6u);
        // The firmware path comes from the program folder and must not change with the project's
        // name.
        EXPECT_EQ(job->operations[0].file.string(), (program / "MASTER" / "SimX4051.sim").string());
        EXPECT_EQ(job->operations[5].file.string(), (configuration / "bin" / "bank3.bin").string()) << name;

        pugi::xml_document doc;
        // A second reading by plain pugixml, apart from readUpdateJob, shows that the file itself
        // holds the right path and does not depend on a decoding known only to the tool.
        ASSERT_TRUE(doc.load_file((program / kJobFileName).c_str()));
        const pugi::xml_node last = doc.document_element().child("Operations").last_child();
        // Wrapping the text in std::string compares the characters; the last operation is the same
        // one as index 5 above.
        EXPECT_EQ(std::string(last.child("Ope_FileName").text().get()), (configuration / "bin" / "bank3.bin").string())
            << name;
    }
}

// After a refused commit the tool's last line says what the converter's answer says then runs.
TEST(UpdateRun, TheLastLineOfARefusedCommitSaysWhatRuns)
{
    EXPECT_EQ(afterRefusedCommit("cannot store the files: disk full"),
              "FAILED nothing was loaded: the converter keeps the files and the configuration it had");
    EXPECT_EQ(afterRefusedCommit("cannot store the files: gone; the configuration it had cannot run again (x): the one "
                                 "loaded runs, though the store does not hold it"),
              "FAILED the files were not stored: the converter runs the configuration loaded, which it does not hold");
    EXPECT_EQ(afterRefusedCommit("cannot store the files: gone; the configuration it had cannot run again (x): no "
                                 "configuration runs"),
              "FAILED nothing was stored: the converter runs no configuration");
}
