// Saving a scan into the network file: new and added files against fixtures, ticks, register numbers.
#include "mbus/mbus_file.h"
#include "scan/scan_saver.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <set>

using namespace cfx;
using cfx::test::TempDir;

namespace {

// The fixtures hold the exact bytes a save must produce, so a change in attribute order, spacing
// or number format in the saver breaks the comparisons until the fixture changes with it.
const std::filesystem::path kFixtures = std::filesystem::path(CFX_SOURCE_DIR) / "tests" / "scan" / "fixtures";

// Is_BCD follows from the data field: 12 gives true, 2 gives false, and 13 (variable length) is
// excluded although it is above 9.
TVariable_MBus record(const char* desc, int dataField, int nbyte, int type, int function)
{
    TVariable_MBus v;
    v.Desc_Type_Data = desc;
    v.dimension = static_cast<std::uint8_t>(dataField);
    v.nbyte = nbyte;
    v.type_data = static_cast<std::uint16_t>(type);
    v.function_fild = static_cast<std::uint16_t>(function);
    v.Is_BCD = dataField >= 9 && dataField != 13;
    return v;
}

// Two meters, the first with two records and the second with one. kChecks has the same shape, so
// adding or reordering a meter or record here means changing kChecks and both fixtures as well.
std::vector<TSlave_MBus> scanResult()
{
    TSlave_MBus a;
    a.Primary_Addresss = 5;
    a.Secondary_Addresss = "12345678";
    a.descManufacture = "KAM";
    TVariable_MBus text = record("Vif in following String", 13, 5, 21, 0);
    text.VIF_ASCII = "ABC";
    TVariable_MBus energy = record("Energy Wh", 12, 4, 0, 1);
    energy.device = 1;
    energy.storage_number = 3;
    energy.tarif = 2;
    a.List_Var = {text, energy};
    TSlave_MBus b;
    b.Primary_Addresss = 250;
    b.Secondary_Addresss = "123";
    b.descManufacture = "ELS";
    TVariable_MBus volume = record("Volume m3", 2, 2, 2, 2);
    volume.Type_Data_Vife = 95;
    b.List_Var = {volume};
    return {a, b};
}

// Append 0 writes a new file and 1 adds to the one at that path. Node_ID_Type 1 tells meters apart
// by secondary address; tests that need the primary address set it to 0 afterwards.
TSaveConfXML conf(const std::filesystem::path& file, int append)
{
    TSaveConfXML c;
    c.Append = append;
    c.Node_ID_Type = 1;
    c.SND_NKE = 1;
    c.Cut_After = 3;
    c.File_Name = file;
    return c;
}

// The first record of the first meter and the second meter unticked.
const ScanChecks kChecks{{true, false}, {{false, true}, {true}}};

} // namespace

TEST(ScanSaver, NewFile)
{
    TempDir dir;
    const auto saved = Save_XML_Conf_Wired(scanResult(), conf(dir / "M_Bus.xml", 0), true, kChecks);
    ASSERT_TRUE(saved) << saved.error();
    // Both meters count as added although kChecks unticks the second: a missing tick does not make
    // a meter skipped.
    EXPECT_EQ(saved->added, 2);
    EXPECT_EQ(saved->skipped, 0);
    EXPECT_EQ(test::readBytes(dir / "M_Bus.xml"), test::readBytes(kFixtures / "scan_saved_new.xml"));
    // The window's reader takes the file, ModReg and ModScale aside.
    const auto network = loadNetworkFile(dir / "M_Bus.xml");
    ASSERT_TRUE(network) << network.error();
    // Length 5 is the nbyte of the text record, which kChecks unticks, so an unticked record still
    // reaches the file and keeps its place.
    EXPECT_EQ(network->at(0).Var_List.at(0).Length, 5);
}

// The existing file carries a node without any address and a comment after the root element, so
// the fixture also pins what becomes of both.
TEST(ScanSaver, AddingKeepsTheFileAndRestartsTheRegisters)
{
    TempDir dir;
    test::writeBytes(dir / "M_Bus.xml",
                     "<M-Bus_Network><Nodo Descrizione=\"OLD\"/></M-Bus_Network><!--SW_VERSION = 1.309-->");
    ASSERT_TRUE(Save_XML_Conf_Wired(scanResult(), conf(dir / "M_Bus.xml", 1), true, kChecks));
    EXPECT_EQ(test::readBytes(dir / "M_Bus.xml"), test::readBytes(kFixtures / "scan_saved_append.xml"));
}

TEST(ScanSaver, NothingToSaveAndFilesThatCannotBeRead)
{
    TempDir dir;
    // An empty scan is a success with nothing added, not an error, and it must not leave an empty
    // network file behind.
    const auto empty = Save_XML_Conf_Wired({}, conf(dir / "M_Bus.xml", 0), false);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->added, 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "M_Bus.xml"));

    // Neither element is closed, so the existing text cannot be parsed and the append has to fail
    // before anything is written.
    test::writeBytes(dir / "M_Bus.xml", "<M-Bus_Network><Nodo>");
    EXPECT_FALSE(Save_XML_Conf_Wired(scanResult(), conf(dir / "M_Bus.xml", 1), false));
    EXPECT_EQ(test::readBytes(dir / "M_Bus.xml"), "<M-Bus_Network><Nodo>") << "left as it was";
}

// A node is told apart by its address type and effective address, as the M-Bus window's New Node ID does.
TEST(ScanSaver, MetersAlreadyInTheNetworkOrEarlierInTheScanAreSkipped)
{
    std::vector<TSlave_MBus> meters = scanResult();
    meters.push_back(meters[1]); // the same meter answered twice
    meters.back().descManufacture = "TWO";
    struct Case {
        int nodeIdType;
        const char* network;
        int added;
        int skipped;
    };
    // With the repeated meter the scan holds three. In the first case 12345678 is known, 123 is
    // added and its repeat skipped: 1 added, 2 skipped. In the second, primary 5 is known and 250
    // is new. In the third the network is empty, so only the repeat is skipped.
    const Case cases[] = {
        // Secondary 12345678 is there; primary 5 is another meter's address, of the other type.
        {1,
         "<Nodo Descrizione=\"A\" ID_Primary=\"5\" Node_ID_Type=\"0\"/>"
         "<Nodo Descrizione=\"B\" ID_Secondary=\"12345678\" Node_ID_Type=\"1\"/>",
         1, 2},
        {0, "<Nodo Descrizione=\"A\" ID_Primary=\"5\" ID_Secondary=\"123\" Node_ID_Type=\"0\"/>", 1, 2},
        {0, "", 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.network);
        TempDir dir;
        test::writeBytes(dir / "M_Bus.xml", std::string("<M-Bus_Network>") + c.network + "</M-Bus_Network>");
        TSaveConfXML append = conf(dir / "M_Bus.xml", 1);
        append.Node_ID_Type = c.nodeIdType;
        const auto saved = Save_XML_Conf_Wired(meters, append, false);
        ASSERT_TRUE(saved) << saved.error();
        EXPECT_EQ(saved->added, c.added);
        EXPECT_EQ(saved->skipped, c.skipped);
        const auto network = loadNetworkFile(dir / "M_Bus.xml");
        ASSERT_TRUE(network) << network.error();
        // Inserting a key that is already present returns false, so two nodes sharing both type
        // and effective address fail the test.
        std::set<std::pair<int, int>> keys;
        for (const TNodo& node : *network)
            EXPECT_TRUE(keys.insert({node.Node_ID_Type, effectiveAddress(node)}).second) << node.Description;
        EXPECT_EQ(network->back().Description, "ELS") << "the first of two meters with one address is kept";
    }
}

TEST(ScanSaver, NothingNewLeavesTheFileAsItWas)
{
    TempDir dir;
    // These nodes have no Node_ID_Type, yet they match a scan saved with type 0, so a missing
    // attribute has to read as 0.
    const std::string network = "<M-Bus_Network><Nodo Descrizione=\"A\" ID_Primary=\"5\"/>"
                                "<Nodo Descrizione=\"B\" ID_Primary=\"250\"/></M-Bus_Network>";
    test::writeBytes(dir / "M_Bus.xml", network);
    TSaveConfXML append = conf(dir / "M_Bus.xml", 1);
    append.Node_ID_Type = 0;
    const auto saved = Save_XML_Conf_Wired(scanResult(), append, false);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved->added, 0);
    EXPECT_EQ(saved->skipped, 2);
    // Equal bytes mean the file was not even reformatted, which a parse and rewrite could do
    // without changing its content.
    EXPECT_EQ(test::readBytes(dir / "M_Bus.xml"), network);
}

TEST(ScanSaver, VariableLengthRegistersRoundHalvesToEven)
{
    TempDir dir;
    TSlave_MBus meter;
    meter.descManufacture = "ABC";
    // Registers add up from record to record, so the order matters. The 0 comes last because its
    // start register reveals how many registers the 6-byte record took.
    for (const int n : {2, 4, 5, 6, 0})
        meter.List_Var.push_back(record("x", 13, n, 0, 0));
    ASSERT_TRUE(Save_XML_Conf_Wired({meter}, conf(dir / "M_Bus.xml", 0), false));
    const std::string xml = test::readBytes(dir / "M_Bus.xml");
    // (n + 1) / 2 rounded half to even: 2 → 2, 4 → 2, 5 → 3, 6 → 4.
    std::vector<std::string> regs;
    // The search text is 8 characters long, so at + 8 is the first character of the value, which
    // runs to the next quote.
    for (std::size_t at = xml.find("ModReg=\""); at != std::string::npos; at = xml.find("ModReg=\"", at + 1))
        regs.push_back(xml.substr(at + 8, xml.find('"', at + 8) - at - 8));
    // Each start is the previous one plus its width: 1 + 2 = 3, 3 + 2 = 5, 5 + 3 = 8, 8 + 4 = 12.
    // Rounding halves up would give the 4-byte record 3 registers and move the third start to 6.
    EXPECT_EQ(regs, (std::vector<std::string>{"1", "3", "5", "8", "12"}));
}

// Every capture kept in the configuration's scans folder, by the scan's start time, none written over.
TEST(KeepCapture, NamesEachScanByItsStartAndOverwritesNone)
{
    TempDir configuration;
    Capture capture;
    capture.settings.ipAddress = "127.0.0.1";
    capture.started = *parseIsoTime("2027-01-03T09:45:12.345Z");
    const auto first = keepCapture(configuration.path(), capture);
    ASSERT_TRUE(first) << first.error();
    // The name keeps whole seconds only, dropping the .345, so two scans started within one second
    // collide and the later one gets a number.
    EXPECT_EQ(*first, configuration / "scans" / "20270103-094512.xml");
    const auto second = keepCapture(configuration.path(), capture);
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(*second, configuration / "scans" / "20270103-094512-2.xml");
    const auto read = readCapture(*second);
    ASSERT_TRUE(read) << read.error();
    // A scans folder that cannot be made is named.
    test::writeBytes(configuration / "blocked", "");
    // "blocked" is an ordinary file, so no folder can be created beneath it.
    const auto refused = keepCapture(configuration / "blocked", capture);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("scans"), std::string::npos) << refused.error();
}
