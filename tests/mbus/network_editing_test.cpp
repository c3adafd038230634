// The M-Bus Network window's rules: checks, duplicate addresses, copy rules, shown fields, the address map.
#include "mbus/data_area.h"
#include "mbus/mbus_lists.h"
#include "mbus/network_editing.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace cfx;

namespace {

// Sets the address fields and leaves the rest of the node at its defaults. The type decides which
// number is the node's address: 0 takes the primary, 1 the secondary.
TNodo nodeAt(int primary, int secondary, int type)
{
    TNodo n;
    n.Node_ID_Primary = primary;
    n.Node_ID_Secondary = secondary;
    n.Node_ID_Type = static_cast<std::uint8_t>(type);
    return n;
}

} // namespace

TEST(NetworkEditing, NodeChecks)
{
    // The addresses in use are 5, the primary of node 0, and 77, the secondary of node 1.
    const Network network = {nodeAt(5, 1, 0), nodeAt(1, 77, 1)};
    // edited is the index of the node being changed, which is left out of the duplicate search; -1
    // means no node is left out. So "5" passes for node 0, its owner, and gives 789 for node 1. A
    // primary may go up to 255, also written $FF, and a secondary up to 99999999. The search
    // ignores the address type: 77 is refused as a primary although its owner uses it as a
    // secondary.
    const struct {
        int edited;
        bool secondary;
        const char* address;
        int message;
    } cases[] = {
        {-1, false, "256", 787}, {-1, false, "x", 787},  {-1, true, "100000000", 788}, {-1, true, "-1", 788},
        {-1, false, "5", 789},   {-1, false, "77", 789}, {-1, true, "5", 789},         {0, false, "5", 0},
        {1, false, "5", 789},    {-1, false, "$FF", 0},  {-1, true, "99999999", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(checkNode(network, c.edited, c.secondary, c.address), c.message) << c.address << " " << c.edited;

    // The New Node ID dialog compares the address only with nodes of the same address type.
    EXPECT_EQ(checkNewNodeId(network, false, "77"), 0);
    // The owner of 77 is a secondary node, so the number collides here but passed as a primary
    // just before.
    EXPECT_EQ(checkNewNodeId(network, true, "77"), 789);
    EXPECT_EQ(checkNewNodeId(network, false, "5"), 789);
    // This dialog has its own range messages, 807 for a primary and 808 for a secondary, where
    // checkNode gives 787 and 788.
    EXPECT_EQ(checkNewNodeId(network, false, "300"), 807);
    EXPECT_EQ(checkNewNodeId(network, true, ""), 808);
}

TEST(NetworkEditing, VariableChecks)
{
    // Storage ends at 4294967295 and tariff at $FFFFF, which is 1048575. The length counts only
    // with dimension 7: "500" passes with 2 and fails with 7, where 191 still passes. Positions 0
    // and 101 are both refused. In the last row all four texts are bad and the storage message
    // comes back, so storage is tested first.
    const struct {
        const char* storage;
        const char* tariff;
        int dimension;
        const char* length;
        const char* position;
        int message;
    } cases[] = {
        {"$FFFFFFFF", "0", 2, "0", "1", 0}, {"4294967295", "0", 2, "0", "1", 0}, {"4294967296", "0", 2, "0", "1", 783},
        {"-1", "0", 2, "0", "1", 783},      {"", "0", 2, "0", "1", 783},         {"0", "$FFFFF", 2, "0", "1", 0},
        {"0", "1048576", 2, "0", "1", 784}, {"0", "0", 2, "500", "1", 0},        {"0", "0", 7, "500", "1", 785},
        {"0", "0", 7, "191", "1", 0},       {"0", "0", 2, "0", "0", 786},        {"0", "0", 2, "0", "101", 786},
        {"-1", "-1", 7, "-1", "0", 783},
    };
    for (const auto& c : cases)
        EXPECT_EQ(checkVariable(c.storage, c.tariff, c.dimension, c.length, c.position), c.message)
            << c.storage << " " << c.tariff << " " << c.length << " " << c.position;
}

TEST(NetworkEditing, CopiesCarryEverythingButTrapsPostOperationAndFloat)
{
    TNodo node = nodeAt(3, 4, 1);
    node.Description = "Heat";
    node.Node_State = 1;
    node.Cut_After = 9;
    node.NS.CommName = "public";
    node.NS.Desc = "state";
    node.IN.IP_Add = "1.2.3.4";
    TVariabile v;
    v.Description = "Energy";
    // The largest unsigned 32-bit value; a copy that went through a signed int would not keep it.
    v.Storage_Number = 4294967295u;
    v.Post_Operation = 7;
    v.Conv_Float = true;
    v.ForceInteger32 = true;
    v.Var.Timer = 100;
    node.Var_List = {v};

    const TNodo copy = copiedNode(node);
    EXPECT_EQ(copy.Description, "Heat");
    EXPECT_EQ(copy.Node_ID_Secondary, 4);
    EXPECT_EQ(copy.Cut_After, 9);
    EXPECT_EQ(copy.NS.CommName, "");
    EXPECT_EQ(copy.NS.Desc, "");
    // A newly built TNodo has its trap flags on, as the untouched nodes in the trap table tests
    // show with "Y". The copy therefore has to switch them off; assigning fresh default settings
    // would not do.
    EXPECT_FALSE(copy.NS.OnChange || copy.NS.OnTimer || copy.IN.OnTimer);
    EXPECT_EQ(copy.IN.IP_Add, "");
    // Stops the test here if the list is empty, because the lines below index its first element.
    ASSERT_EQ(copy.Var_List.size(), 1u);
    EXPECT_EQ(copy.Var_List[0].Storage_Number, 4294967295u);
    EXPECT_TRUE(copy.Var_List[0].ForceInteger32);
    EXPECT_EQ(copy.Var_List[0].Post_Operation, 0);
    EXPECT_FALSE(copy.Var_List[0].Conv_Float);
    EXPECT_EQ(copy.Var_List[0].Var.Timer, 0);
}

TEST(NetworkEditing, ShownVariableFields)
{
    using F = VariableField;
    // The second argument is the node's address type, with 0 for By Type. TypeOfData belongs to
    // that kind of node, Position to the other.
    EXPECT_TRUE(variableFieldShown(F::TypeOfData, 0, false));
    EXPECT_FALSE(variableFieldShown(F::TypeOfData, 1, true));
    EXPECT_FALSE(variableFieldShown(F::Position, 0, true)) << "hidden in a By Type node";
    EXPECT_TRUE(variableFieldShown(F::Position, 1, false));
    // Scale needs both conditions, type 1 and true; the next two lines change one of them at a
    // time and the field disappears.
    EXPECT_TRUE(variableFieldShown(F::Scale, 1, true));
    EXPECT_FALSE(variableFieldShown(F::Scale, 1, false));
    EXPECT_FALSE(variableFieldShown(F::Scale, 0, true));
    EXPECT_TRUE(variableFieldShown(F::ForceInteger32, 1, true));
    EXPECT_FALSE(variableFieldShown(F::ForceInteger32, 0, false));
    EXPECT_TRUE(variableFieldShown(F::ConvFloat, 0, true));
    EXPECT_FALSE(variableFieldShown(F::ConvFloat, 1, true));
}

TEST(NetworkEditing, AddressMap)
{
    TNodo heat = nodeAt(5, 1, 0);
    heat.Description = "Heat";
    heat.Node_State = 1;
    heat.Ident_Num = 1;
    TVariabile flow;
    flow.Enable = true;
    flow.Description = "Flow";
    flow.Dimension = 1;
    // Copied before the list is built, so it differs from flow in nothing but Enable.
    TVariabile off = flow;
    off.Enable = false;
    heat.Var_List = {flow, off};

    TNodo idle = nodeAt(9, 1, 0); // enabled, nothing enabled below it: no line
    idle.Description = "Idle";
    // Node_State is set so that this node would have something to list if it were enabled.
    TNodo disabled = nodeAt(8, 1, 0);
    disabled.Enable = false;
    disabled.Node_State = 1;

    TNodo gas = nodeAt(1, 12345678, 1);
    gas.Description = "Gas";
    // Starts from flow and so inherits Enable and Dimension 1; the dimension is then replaced by
    // 0, while time below keeps it.
    TVariabile volume = flow;
    volume.Description = "Volume";
    volume.Dimension = 0;
    volume.Conv_Float = true;
    volume.Scale = true;
    TVariabile time = flow;
    time.Description = "Time";
    time.Type_Of_Data = mbus::kTypeTimePoint;
    time.TP_Mod_Regs = true;
    gas.Var_List = {volume, time};

    const std::filesystem::path fixture =
        std::filesystem::path(CFX_SOURCE_DIR) / "tests" / "mbus" / "fixtures" / "address_map.csv";
    // Compared byte for byte, so separators, line ends and the order of the lines count as well as
    // the values.
    EXPECT_EQ(data_area::addressMapCsv({heat, idle, disabled, gas}), test::readBytes(fixture));
}
