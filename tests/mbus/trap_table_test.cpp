// The trap grid of the fixed map: filling, checks and taking back.
#include "mbus/trap_table.h"

#include <gtest/gtest.h>

#include <tuple>
#include <utility>
#include <vector>

using namespace cfx;
namespace col = cfx::trap_col;

namespace {

TrapSettings settings(std::string community, bool onChange, bool onTimer, int timer, std::string desc, std::string ip,
                      std::string mnemonic)
{
    return {std::move(community), onChange, onTimer, timer, std::move(desc), std::move(ip), std::move(mnemonic)};
}

// Ties the members into a tuple of references so that two settings compare in one expression. The
// result must not outlive its argument: a temporary passed in lasts only to the end of the full
// expression, which is enough inside EXPECT_EQ.
auto fields(const TrapSettings& s)
{
    return std::tie(s.CommName, s.OnChange, s.OnTimer, s.Timer, s.Desc, s.IP_Add, s.Mnemonic);
}

// Without a trap argument the variable gets default settings. Fields not set here, such as the
// dimension, keep their defaults too.
TVariabile variable(std::string description, bool enabled, TrapSettings trap = {})
{
    TVariabile v;
    v.Enable = enabled;
    v.Description = std::move(description);
    v.Var = std::move(trap);
    return v;
}

// Node 0 publishes every kind of object, node 1 is disabled, node 2 publishes nothing, node 3 is reached by its
// secondary address.
Network sampleNetwork()
{
    TNodo meter;
    meter.Description = "meter";
    meter.Node_ID_Primary = 5;
    meter.Node_ID_Secondary = 777;
    // Node_State and Ident_Num each add a row for the node itself, ahead of its variables. NS is
    // left alone, so the Node State row shows the default settings.
    meter.Node_State = 1;
    meter.Ident_Num = 1;
    meter.IN = settings("Private", false, true, 500, "ident", "10.0.0.1", "m");
    // The disabled "flow" sits between two enabled variables, so that row numbers and variable
    // indexes drift apart.
    meter.Var_List = {variable("energy", true, settings("Public", true, false, 1000, "", "1.2.3.4", "")),
                      variable("flow", false, settings("keep", false, false, 7, "keep", "", "")),
                      variable("volume", true, settings("", false, false, 0, "vol", "", ""))};
    TNodo disabled;
    disabled.Enable = false;
    disabled.Description = "off";
    disabled.Node_State = 1;
    // The node's own switch has to win: both its state and this variable would be published
    // otherwise.
    disabled.Var_List = {variable("x", true)};
    TNodo silent;
    silent.Var_List = {variable("y", false)};
    TNodo heat;
    heat.Description = "heat";
    heat.Node_ID_Type = 1;
    heat.Node_ID_Primary = 9;
    heat.Node_ID_Secondary = 12345678;
    heat.Ident_Num = 1;
    return {meter, disabled, silent, heat};
}

// A row that passes the checks and points at variable 0 of node 0. The listed values fill the
// columns up to the "20"; the description and the address are set by name, and the mnemonic stays
// empty. The timer is "N", so the time "0" is accepted.
TrapRow validRow(const std::string& description)
{
    TrapRow r{"1", "0", "0", "ID Pri : 1 - m", "v", "Public", "String", "Y", "N", "0", "20"};
    r[col::Description] = description;
    r[col::IpAddress] = "192.168.1.125";
    return r;
}

} // namespace

TEST(TrapTable, FillsOneRowPerPublishedObjectOfTheEnabledNodes)
{
    // The second cell is the node index and the third the variable index, where -1 stands for the
    // node state and -2 for the identification number. Both are positions in the network, not in
    // the table: "volume" is row 4 but variable 2, and "heat" is row 5 but node 3. An empty
    // description is filled with the node's description plus a suffix or the variable's name, as
    // in "meterNodeState" and "meterenergy".
    const TrapTable expected = {
        {"1", "0", "-1", "ID Pri : 5 - meter", "Node State", "", "String", "Y", "Y", "0", "3", "meterNodeState", "",
         ""},
        {"2", "0", "-2", "ID Pri : 5 - meter", "Identification Number", "Private", "String", "N", "Y", "500", "8",
         "ident", "10.0.0.1", "m"},
        {"3", "0", "0", "ID Pri : 5 - meter", "energy", "Public", "String", "Y", "N", "1000", "20", "meterenergy",
         "1.2.3.4", ""},
        {"4", "0", "2", "ID Pri : 5 - meter", "volume", "", "String", "N", "N", "0", "20", "vol", "", ""},
        {"5", "3", "-2", "ID Sec : 12345678 - heat", "Identification Number", "", "String", "Y", "Y", "0", "8",
         "heatIdentNum", "", ""},
    };
    EXPECT_EQ(Populate_SNMP_Table(sampleNetwork()), expected);
}

TEST(TrapTable, NothingPublishedLeavesOneEmptyRow)
{
    TNodo disabled;
    disabled.Enable = false;
    disabled.Node_State = 1;
    TNodo onlyDisabledVariables;
    onlyDisabledVariables.Var_List = {variable("v", false)};
    // An empty network, a disabled node and a node whose only variable is disabled give the same
    // result: one row of empty cells, not a table without rows.
    for (const Network& network : {Network{}, Network{disabled}, Network{onlyDisabledVariables}})
        EXPECT_EQ(Populate_SNMP_Table(network), TrapTable(1));
}

TEST(TrapTable, RowRulesReportTheFirstFailingRuleOfTheRow)
{
    // Each case changes cells of a row that is otherwise valid. The time is checked only while the
    // timer is on, and must lie between 1 and 1000000000. A description that is not empty has to
    // start with a small letter, while a community may start with a digit. The last three cases
    // break two rules at once and so fix the order: community, time, description, address.
    const struct {
        const char* what;
        std::vector<std::pair<int, const char*>> edits;
        int message; // 0: the table passes
    } cases[] = {
        {"community with a blank", {{col::Community, "Pub lic"}}, 1934},
        {"community not ASCII", {{col::Community, "Públic"}}, 1934},
        {"community starting with a digit", {{col::Community, "1Public"}}, 0},
        {"community empty", {{col::Community, ""}}, 0},
        {"on timer with 0", {{col::OnTimer, "Y"}, {col::Time, "0"}}, 1935},
        {"on timer in lower case", {{col::OnTimer, "y"}, {col::Time, "0"}}, 1935},
        {"on timer, time not a number", {{col::OnTimer, "Y"}, {col::Time, "1s"}}, 1935},
        {"on timer, time too big", {{col::OnTimer, "Y"}, {col::Time, "1000000001"}}, 1935},
        {"on timer, time 1", {{col::OnTimer, "Y"}, {col::Time, "1"}}, 0},
        {"on timer, time at the limit", {{col::OnTimer, "Y"}, {col::Time, "1000000000"}}, 0},
        {"no timer: time not checked", {{col::OnTimer, "N"}, {col::Time, "x"}}, 0},
        {"description with a capital first", {{col::Description, "Energy"}}, 1936},
        {"description with a digit first", {{col::Description, "1energy"}}, 1936},
        {"description with a blank", {{col::Description, "ener gy"}}, 1936},
        {"description empty", {{col::Description, ""}}, 0},
        {"description mixed", {{col::Description, "eNergy1"}}, 0},
        {"address empty", {{col::IpAddress, ""}}, 1937},
        {"address of three parts", {{col::IpAddress, "192.168.1"}}, 1937},
        {"address of five parts", {{col::IpAddress, "192.168.1.125.1"}}, 1937},
        {"address part above 255", {{col::IpAddress, "192.168.1.256"}}, 1937},
        {"address with an empty part", {{col::IpAddress, "192.168..1"}}, 1937},
        {"community before time", {{col::Community, "a-b"}, {col::OnTimer, "Y"}}, 1934},
        {"time before description", {{col::OnTimer, "Y"}, {col::Description, "X"}}, 1935},
        {"description before address", {{col::Description, "X"}, {col::IpAddress, ""}}, 1936},
    };
    for (const auto& c : cases) {
        // Described as "b" because the row before it is "a"; equal descriptions would bring in the
        // duplicate rule.
        TrapRow row = validRow("b");
        for (const auto& [column, value] : c.edits)
            row[column] = value;
        // The changed row comes second, and the reported row number counts from 1, hence the 2
        // expected below.
        const auto failure = Controllo_dati({validRow("a"), row});
        if (c.message == 0) {
            EXPECT_FALSE(failure) << c.what;
            continue;
        }
        // Has to stop the test, since the lines below read through failure.
        ASSERT_TRUE(failure) << c.what;
        EXPECT_EQ(failure->row, 2) << c.what;
        EXPECT_EQ(failure->message, c.message) << c.what;
    }
}

TEST(TrapTable, TableRules)
{
    // Flattens the optional result into a pair that can be compared and printed. Passing becomes
    // row -1, because row 0 is already taken by failures that concern the table as a whole.
    const auto failureOf = [](const TrapTable& table) {
        const auto failure = Controllo_dati(table);
        return failure ? std::pair{failure->row, failure->message} : std::pair{-1, 0};
    };
    const std::pair passes{-1, 0};
    TrapRow badAddress = validRow("c");
    badAddress[col::IpAddress] = "1.2.3";

    EXPECT_EQ(failureOf(TrapTable(1)), std::pair(1, 1937)) << "the empty row of a network that publishes nothing";
    // A duplicate belongs to no single row, so it is reported as row 0 with message 1938.
    EXPECT_EQ(failureOf({validRow("a"), validRow("b"), validRow("a")}), std::pair(0, 1938));
    EXPECT_EQ(failureOf({validRow(""), validRow("")}), std::pair(0, 1938)) << "empty descriptions count too";
    // The first two rows are duplicates, yet the bad address in row 3 is reported: the duplicate
    // search comes after the row checks.
    EXPECT_EQ(failureOf({validRow("a"), validRow("a"), badAddress}), std::pair(3, 1937)) << "rows first";
    EXPECT_EQ(failureOf({validRow("ab"), validRow("aB")}), passes) << "compared exactly";

    // Default descriptions are built from the node's description and must pass the rule like any other.
    Network network = sampleNetwork();
    // Keeps only the meter. With its state switched off and one variable left, the table has two
    // rows, the identification number and "energy".
    network.resize(1);
    network[0].Node_State = 0;
    // Forces the default text, which here becomes "meterIdentNum".
    network[0].IN.Desc.clear();
    network[0].Var_List = {variable("energy", true, settings("", true, false, 0, "", "10.0.0.1", ""))};
    EXPECT_EQ(failureOf(Populate_SNMP_Table(network)), passes);
    // The capital and the blank get into the default description "Main meterIdentNum", so the
    // first row now breaks the description rule.
    network[0].Description = "Main meter";
    EXPECT_EQ(failureOf(Populate_SNMP_Table(network)), std::pair(1, 1936));
}

TEST(TrapTable, TakesEveryRowBackIntoItsObject)
{
    Network network = sampleNetwork();
    const Network before = network;
    TrapTable table = Populate_SNMP_Table(network);
    // Index 2 is the third row, after the node state and the identification number.
    TrapRow& energy = table[2];
    energy[col::Community] = "c2";
    energy[col::OnChange] = "y"; // only "Y" sets a flag
    energy[col::OnTimer] = "Y";
    // Not a number, so it is stored as 0, even though the timer is on.
    energy[col::Time] = "1s";
    energy[col::Description] = "d2";
    energy[col::IpAddress] = "9.9.9.9";
    energy[col::Mnemonic] = "mn";
    table[1][col::Time] = "2147483648"; // beyond 32 bits: not a number
    // The table goes in without Controllo_dati, which would refuse it, so the copy has to cope
    // with such cells by itself.
    Copy_SNMP_Values(table, network);

    const TNodo& meter = network[0];
    EXPECT_EQ(fields(meter.NS), fields(settings("", true, true, 0, "meterNodeState", "", "")))
        << "the default description is stored";
    EXPECT_EQ(fields(meter.IN), fields(settings("Private", false, true, 0, "ident", "10.0.0.1", "m")));
    // OnChange was true before and is now false: a cell other than "Y" clears the flag instead of
    // leaving the old value.
    EXPECT_EQ(fields(meter.Var_List[0].Var), fields(settings("c2", false, true, 0, "d2", "9.9.9.9", "mn")));
    EXPECT_EQ(fields(meter.Var_List[1].Var), fields(before[0].Var_List[1].Var)) << "disabled variable untouched";
    EXPECT_EQ(fields(meter.Var_List[2].Var), fields(before[0].Var_List[2].Var));
    EXPECT_EQ(fields(network[1].NS), fields(before[1].NS)) << "disabled node untouched";
    // The last row finds its node through the index 3 in its cell; the nodes skipped while filling
    // do not shift it.
    EXPECT_EQ(network[3].IN.Desc, "heatIdentNum");
}

TEST(TrapTable, RowsThatNameNoObjectAreSkipped)
{
    TNodo node;
    node.Var_List = {variable("v", true)};
    Network network{node};
    // Node indexes that are empty, not a number, negative or past the end, then variable indexes
    // below -2, empty or past the end. The network has one node with one variable, so "1" is
    // already too far in either column.
    const std::pair<const char*, const char*> indexes[] = {
        {"", "0"}, {"x", "-1"}, {"-1", "-1"}, {"1", "-1"}, {"0", "-3"}, {"0", ""}, {"0", "1"},
    };
    TrapTable table;
    for (const auto& [n, v] : indexes) {
        TrapRow row = validRow("bad");
        row[col::NodeIndex] = n;
        row[col::VarIndex] = v;
        table.push_back(row);
    }
    // Comes last to show that the rows skipped before it do not end the copying.
    table.push_back(validRow("good")); // node 0, variable 0
    Copy_SNMP_Values(table, network);
    // A bad node index next to "-1" must not fall back to node 0, where it would overwrite these
    // settings.
    EXPECT_EQ(fields(network[0].NS), fields(TrapSettings{}));
    EXPECT_EQ(fields(network[0].IN), fields(TrapSettings{}));
    EXPECT_EQ(network[0].Var_List[0].Var.Desc, "good");
}
