// The network file M_Bus.xml as the window reads and writes it, and the used-bytes count.
#include "mbus/data_area.h"
#include "mbus/mbus_file.h"
#include "mbus/mbus_lists.h"
#include "support/not_a_file.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace cfx;
using cfx::test::TempDir;

namespace {

// Goes through a real file because the loader takes a path. The name M_Bus.xml matters: tests
// below look for it in the error text. The result holds the parsed network, so it does not need
// the folder once the call has ended.
Result<Network> loadText(const std::string& xml)
{
    TempDir dir;
    test::writeBytes(dir / "M_Bus.xml", xml);
    return loadNetworkFile(dir / "M_Bus.xml");
}

// The dimension is an index into the size list and not a byte count: 2 means four bytes. All other
// fields keep their defaults.
TVariabile variable(int dimension, bool enabled = true)
{
    TVariabile v;
    v.Enable = enabled;
    v.Dimension = dimension;
    return v;
}

} // namespace

TEST(MBusLists, LabelsAndSizes)
{
    EXPECT_EQ(mbus::vifeLabels().size(), 126u);
    EXPECT_EQ(mbus::vifeLabels()[125], "Premature end of record ");
    EXPECT_EQ(mbus::typeOfDataLabels().size(), 26u);
    EXPECT_EQ(mbus::typeOfDataLabels()[19], "Type of  Data in VIFE");
    EXPECT_EQ(mbus::functionFieldLabels()[1], "Minimun Value");
    EXPECT_EQ(mbus::postOperationLabels()[12], " * 1000000");
    EXPECT_EQ(mbus::cutAfterLabels().size(), 250u);
    EXPECT_EQ(mbus::cutAfterLabels()[249], "250");
    // Sizes in bytes for the indexes 0 to 6. The second argument, 99, must have no effect on them;
    // only index 7 takes its size from it, and an unknown index such as 255 counts as 2.
    const int sizes[] = {1, 2, 4, 8, 3, 6, 4};
    for (int d = 0; d < 7; ++d)
        EXPECT_EQ(mbus::dimensionSize(d, 99), sizes[d]);
    EXPECT_EQ(mbus::dimensionSize(7, 33), 33);
    EXPECT_EQ(mbus::dimensionSize(255, 33), 2);
}

TEST(MBusNetwork, UsedBytes)
{
    EXPECT_EQ(data_area::Calcola_Byte_Usati({}), 1) << "an empty network counts 1";

    TNodo node;
    node.Node_State = 1;
    node.Ident_Num = 1;
    // Node state 1 plus identification number 4. The 1 of an empty network is a minimum and is not
    // added on top.
    EXPECT_EQ(data_area::Calcola_Byte_Usati({node}), 5);
    node.Enable = false;
    node.Var_List = {variable(2)};
    EXPECT_EQ(data_area::Calcola_Byte_Usati({node}), 1) << "a disabled node and its variables count nothing";

    node.Enable = true;
    // With both node objects off, the totals that follow come from the variables alone.
    node.Node_State = node.Ident_Num = 0;
    TVariabile timePoint = variable(2);
    timePoint.TP_Mod_Regs = true;
    node.Var_List = {timePoint};
    EXPECT_EQ(data_area::Calcola_Byte_Usati({node}), 4) << "By Type: six bytes only for the Time Point type";
    // In a By Type list the six bytes need both the TP_Mod_Regs flag and this type; the flag alone
    // left the four bytes of dimension 2.
    node.Var_List[0].Type_Of_Data = mbus::kTypeTimePoint;
    EXPECT_EQ(data_area::Calcola_Byte_Usati({node}), 6);
    node.Var_List[0].Type_Of_Data = 0;
    // One byte by dimension, with both ForceInteger32 and TP_Mod_Regs set. By Position the six
    // bytes win over the four of the forced integer; back in By Type, with type 0, the forced
    // integer decides and gives 4.
    node.Var_List[0].Dimension = 0;
    node.Var_List[0].ForceInteger32 = true;
    node.Var_List_Type = 1;
    EXPECT_EQ(data_area::Calcola_Byte_Usati({node}), 6) << "By Position: six bytes whatever the type";
    node.Var_List_Type = 0;
    EXPECT_EQ(data_area::Calcola_Byte_Usati({node}), 4) << "Force Integer 32";

    // Dimension 7 takes its size from the length, which is 0 here, so only the scale byte counts.
    // The one-byte value converted to float takes 4, the disabled one nothing and the unknown
    // dimension 99 takes 2, 7 in all.
    TVariabile empty = variable(7);
    empty.Scale = true;
    TVariabile floating = variable(0);
    floating.Conv_Float = true;
    node.Var_List = {empty, floating, variable(3, false), variable(99)};
    EXPECT_EQ(data_area::Calcola_Byte_Usati({node}), 1 + 4 + 2) << "length 0 plus scale, float, disabled, unknown size";
}

// A missing file is a normal start and gives success with no nodes. Whatever else is found under
// that name must be an error, so that unreadable data is not mistaken for an empty network.
TEST(MBusFile, OnlyAnAbsentFileIsAnEmptyNetwork)
{
    TempDir dir;
    const auto file = dir / "M_Bus.xml";
    const auto network = loadNetworkFile(file);
    ASSERT_TRUE(network);
    EXPECT_TRUE(network->empty());

    for (const auto& place : test::notAFile()) {
        place.make(file);
        const auto refused = loadNetworkFile(file);
        ASSERT_FALSE(refused) << place.what;
        EXPECT_NE(refused.error().find(file.string() + ": " + place.cause), std::string::npos) << refused.error();
        // The next round needs the name free again, and remove_all() also clears a folder.
        std::filesystem::remove_all(file);
    }
    // These files can be read but hold no network: a wrong root element, an element left open, and
    // no content at all. An empty file is thus refused although a missing one is accepted.
    const std::pair<const char*, const char*> damaged[] = {
        {"<SNMP_Trap><SNMP_Trap_Read/></SNMP_Trap>", "the root element is SNMP_Trap, not M-Bus_Network"},
        {"<Par_Gen/>", "the root element is Par_Gen, not M-Bus_Network"},
        {"<M-Bus_Network><Nodo Descrizione=\"A\">", "at byte"},
        {"", "No document element"},
    };
    for (const auto& [xml, cause] : damaged) {
        const auto refused = loadText(xml);
        ASSERT_FALSE(refused) << xml;
        EXPECT_NE(refused.error().find("M_Bus.xml: "), std::string::npos) << refused.error();
        EXPECT_NE(refused.error().find(cause), std::string::npos) << refused.error();
    }
}

TEST(MBusFile, DefaultsFlagsAndTheIdAttribute)
{
    // The second node's element is called Other and still counts, so nodes are taken whatever
    // their element name. StoNumber is 2 to the power of 32, one more than fits, and is read as 0
    // without rejecting the file.
    const auto network = loadText(
        "<M-Bus_Network><Nodo Descrizione=\"A\" Enable_Node=\"x\"><Variabile Desc=\"v\" Type=\"1\" Fun_Field=\"2\" "
        "Dim=\"3\" Enable=\"yes\" StoNumber=\"4294967296\"/></Nodo>"
        "<Other ID=\"7\" Node_ID_Type=\"1\" ID_Primary=\"9\" ID_Secondary=\"99\" Descrizione=\"B\" Enable_Node=\"0\"/>"
        "<Nodo ID=\"7\" ID_Secondary=\"99\" Descrizione=\"C\"/></M-Bus_Network>");
    ASSERT_TRUE(network) << network.error();
    ASSERT_EQ(network->size(), 3u);
    const TNodo& a = (*network)[0];
    EXPECT_TRUE(a.Enable) << "any value other than 0 enables a node in the window";
    // Neither address is in the file, and a missing one is read as 1, not 0.
    EXPECT_EQ(a.Node_ID_Primary, 1);
    EXPECT_EQ(a.Node_ID_Secondary, 1);
    EXPECT_EQ(a.Cut_After, 0);
    EXPECT_TRUE(a.NS.OnChange && a.NS.OnTimer && a.IN.OnChange && a.IN.OnTimer);
    const TVariabile& v = a.Var_List.at(0);
    EXPECT_FALSE(v.Enable) << "only 1 enables a variable";
    EXPECT_EQ(v.Storage_Number, 0u) << "larger than 32 bits";
    EXPECT_EQ(v.Position, 1);
    EXPECT_TRUE(v.Var.OnChange && v.Var.OnTimer);

    const TNodo& b = (*network)[1];
    EXPECT_FALSE(b.Enable);
    // Node_ID_Type is 1, so ID=7 takes the place of the secondary address 99, and the primary 9 is
    // dropped for 1. The third node has no type and is therefore addressed by its primary: there 7
    // replaces the primary and the secondary 99 becomes 1.
    EXPECT_EQ(b.Node_ID_Secondary, 7) << "ID replaces the selected address";
    EXPECT_EQ(b.Node_ID_Primary, 1) << "and the other becomes 1";
    EXPECT_EQ(effectiveAddress(b), 7);
    EXPECT_EQ((*network)[2].Node_ID_Primary, 7);
    EXPECT_EQ((*network)[2].Node_ID_Secondary, 1);
}

// One fault costs the whole file: in the first case a valid node comes before the bad one and is
// not returned either. Nodes and variables are counted from 1 in the messages. A variable needs
// Desc, Type, Fun_Field and a numeric Dim; nearly everything else has a default.
TEST(MBusFile, RejectsTheWholeFileNamingTheFault)
{
    const struct {
        const char* xml;
        const char* names;
    } cases[] = {
        {"<M-Bus_Network><Nodo Descrizione=\"ok\"/><Nodo/></M-Bus_Network>", "node 2 has no attribute Descrizione"},
        {"<M-Bus_Network><Nodo Descrizione=\"n\"><V Type=\"1\" Fun_Field=\"0\" Dim=\"0\"/></Nodo></M-Bus_Network>",
         "variable 1 has no attribute Desc"},
        {"<M-Bus_Network><Nodo Descrizione=\"n\"><V Desc=\"d\" Fun_Field=\"0\" Dim=\"0\"/></Nodo></M-Bus_Network>",
         "has no attribute Type"},
        {"<M-Bus_Network><Nodo Descrizione=\"n\"><V Desc=\"d\" Type=\"0\" Dim=\"0\"/></Nodo></M-Bus_Network>",
         "has no attribute Fun_Field"},
        {"<M-Bus_Network><Nodo Descrizione=\"n\"><V Desc=\"d\" Type=\"0\" Fun_Field=\"0\" "
         "Dim=\"two\"/></Nodo></M-Bus_Network>",
         "has a non-numeric attribute Dim"},
        {"<M-Bus_Network><Nodo Descrizione=\"n\">", "M_Bus.xml"},
    };
    for (const auto& c : cases) {
        const auto network = loadText(c.xml);
        ASSERT_FALSE(network) << c.xml;
        EXPECT_NE(network.error().find(c.names), std::string::npos) << network.error();
    }
}

TEST(MBusFile, WritesEveryAttributeInOrder)
{
    TNodo node;
    node.Description = "Heat <1>";
    node.Node_ID_Primary = 5;
    node.Cut_After = 3;
    node.NS.Desc = "ns";
    TVariabile v = variable(2);
    v.Description = "Energy";
    // The largest value 32 bits can hold, so it has to survive the round trip below unchanged.
    v.Storage_Number = 4294967295u;
    v.VIF_ASCII = "kWh";
    node.Var_List = {v};
    // The text is compared as a whole, so a new, renamed or moved attribute breaks this test.
    // Defaults are written out too, for example the OnChange and OnTimer flags as 1. In the
    // description "<" is escaped and ">" stays as it is, and the version comment follows the root
    // element.
    EXPECT_EQ(
        networkXml({node}),
        "<M-Bus_Network><Nodo Enable_Node=\"1\" ID_Primary=\"5\" ID_Secondary=\"1\" Descrizione=\"Heat &lt;1>\" "
        "Send_SND_NKE=\"0\" Reset_App=\"0\" Node_State=\"0\" Ident_Num=\"0\" BCDtoINT_IN=\"0\" Swap_IN=\"0\" "
        "Node_ID_Type=\"0\" Var_List_Type=\"0\" Cut_After=\"3\" NS_Community_Name=\"\" NS_OnChange=\"1\" "
        "NS_OnTimer=\"1\" NS_Timer=\"0\" NS_Desc=\"ns\" NS_IP_Add=\"\" NS_Mnemonic=\"\" IN_Community_Name=\"\" "
        "IN_OnChange=\"1\" IN_OnTimer=\"1\" IN_Timer=\"0\" IN_Desc=\"\" IN_IP_Add=\"\" IN_Mnemonic=\"\">"
        "<Variabile Enable=\"1\" Desc=\"Energy\" Type=\"0\" Fun_Field=\"0\" Dim=\"2\" Unit=\"0\" Scale=\"0\" "
        "StoNumber=\"4294967295\" Tariff=\"0\" VIFE=\"0\" BCDtoINT=\"0\" SWAP=\"0\" VIF_ASCII=\"kWh\" Length=\"0\" "
        "TP_Mod_Regs=\"0\" ForceInteger32=\"0\" Position=\"1\" Post_Operation=\"0\" Conv_Float=\"0\" "
        "Var_Community_Name=\"\" Var_OnChange=\"1\" Var_OnTimer=\"1\" Var_Timer=\"0\" Var_Desc=\"\" "
        "Var_IP_Add=\"\" Var_Mnemonic=\"\"/></Nodo></M-Bus_Network><!--SW_VERSION = 1.309-->");

    TempDir dir;
    ASSERT_TRUE(saveNetworkFile(dir / "M_Bus.xml", {node}));
    const auto back = loadNetworkFile(dir / "M_Bus.xml");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->at(0).Var_List.at(0).Storage_Number, 4294967295u);
    EXPECT_EQ(back->at(0).Description, "Heat <1>");
}

// This input lacks the trap attributes and several variable flags, and has two the window does not
// write, ModReg and ModScale. Loading fills the gaps with defaults, and saving writes the full
// set.
TEST(MBusFile, AScanSavedFileComesBackWithTheWindowsDefaults)
{
    const auto network = loadText(
        "<M-Bus_Network><Nodo Enable_Node=\"1\" ID_Primary=\"3\" ID_Secondary=\"12345678\" Descrizione=\"KAM\" "
        "Send_SND_NKE=\"1\" Reset_App=\"0\" Node_ID_Type=\"1\" Cut_After=\"3\"><Variabile Enable=\"1\" "
        "Desc=\"Energy (U0S0T0)\" Type=\"0\" Fun_Field=\"0\" Dim=\"2\" Unit=\"0\" StoNumber=\"0\" Tariff=\"0\" "
        "VIFE=\"0\" BCDtoINT=\"0\" SWAP=\"0\" VIF_ASCII=\"\" Length=\"0\" Position=\"1\" ModReg=\"0\" "
        "ModScale=\"0\"/></Nodo></M-Bus_Network>");
    ASSERT_TRUE(network);
    const std::string saved = networkXml(*network);
    for (const char* expected : {"NS_OnChange=\"1\" NS_OnTimer=\"1\"", "IN_OnChange=\"1\" IN_OnTimer=\"1\"",
                                 "Var_OnChange=\"1\" Var_OnTimer=\"1\"", "Cut_After=\"3\"", "Scale=\"0\"",
                                 "TP_Mod_Regs=\"0\" ForceInteger32=\"0\"", "Conv_Float=\"0\"",
                                 "ID_Secondary=\"12345678\"", "<!--SW_VERSION = 1.309-->"})
        EXPECT_NE(saved.find(expected), std::string::npos) << expected;
    // An attribute the loader does not know is lost on saving. TP_Mod_Regs does not match this
    // search because of its underscore.
    EXPECT_EQ(saved.find("ModReg"), std::string::npos);
}

TEST(MBusFile, ImportTakesOnlyANetworkAndExportNamesItsMap)
{
    TempDir dir;
    const auto target = dir / "M_Bus.xml";
    // The target starts with known content, so a refused import that had already touched it would
    // show up below.
    test::writeBytes(target, "<M-Bus_Network/>");
    test::writeBytes(dir / "broken.xml", "<M-Bus_Network><Nodo/></M-Bus_Network>");
    test::writeBytes(dir / "other.xml", "<M-Bus_Network><Nodo Descrizione=\"Heat\" ID_Primary=\"5\"/></M-Bus_Network>");
    EXPECT_FALSE(importNetworkFile(dir / "broken.xml", target));
    // A missing source is an error here, although loadNetworkFile() accepts a missing file as an
    // empty network.
    EXPECT_FALSE(importNetworkFile(dir / "missing.xml", target));
    EXPECT_EQ(test::readBytes(target), "<M-Bus_Network/>");
    ASSERT_TRUE(importNetworkFile(dir / "other.xml", target));
    // The import copies the bytes as they are. Writing the parsed network back would have added
    // the default attributes and made the files differ.
    EXPECT_EQ(test::readBytes(target), test::readBytes(dir / "other.xml"));

    const auto network = loadNetworkFile(target);
    ASSERT_TRUE(network);
    // ".csv" is added only if the name does not contain it yet, in any case and at any place:
    // "map.Csv.old" stays, "map.txt" becomes "map.txt.csv". The caller learns the name actually
    // used from the result.
    const struct {
        const char* chosen;
        const char* written;
    } names[] = {
        {"map", "map.csv"}, {"map.CSV", "map.CSV"}, {"map.Csv.old", "map.Csv.old"}, {"map.txt", "map.txt.csv"}};
    for (const auto& n : names) {
        const auto written = exportAddressMap(*network, (dir / n.chosen).string());
        ASSERT_TRUE(written) << n.chosen;
        EXPECT_EQ(*written, dir / n.written);
        EXPECT_EQ(test::readBytes(*written).substr(0, 12), "ID Node; Nod") << n.chosen;
    }
    // The export does not create folders; a path into a missing one fails.
    EXPECT_FALSE(exportAddressMap(*network, (dir / "no folder" / "map").string()));
}
