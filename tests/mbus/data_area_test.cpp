/*
 * Feeds one small network to the used-bytes count, the CSV address map and the compiled widths,
 * and pins the size each gives the same two-byte value: 6, 2, and 2 or 20.
 */
#include "mbus/data_area.h"
#include "mbus/mbus_lists.h"

#include <gtest/gtest.h>

namespace cfx {
namespace {

// One node read "By Position" with both node objects and a two-byte value that asks for six registers and
// carries a scale: where the three layouts of the data area part.
TEST(DataArea, TheThreeRulesPartWhereTheyShould)
{
    TNodo node;
    node.Description = "Heat";
    node.Node_ID_Primary = 7;
    node.Node_State = 1;
    node.Ident_Num = 1;
    node.Var_List_Type = 1;
    TVariabile flow;
    flow.Enable = true;
    flow.Description = "Flow";
    flow.Dimension = 1;
    flow.TP_Mod_Regs = true;
    flow.Scale = true;
    node.Var_List = {flow};

    // Node state 1, identification number 4, value 6 and scale 1 make 12.
    EXPECT_EQ(data_area::Calcola_Byte_Usati({node}), 1 + 4 + 6 + 1) << "six registers in a By Position list, a scale";
    // Each position is the sum of the lengths before it: 0, then 0 + 1 = 1, 1 + 4 = 5 and 5 + 2 =
    // 7.
    EXPECT_EQ(data_area::addressMapCsv({node}), "ID Node; Node Description; Variable Description; Position; Length;\r\n"
                                                "7; Heat; Node State; 0; 1;\r\n"
                                                "7; Heat; Identification Number; 1; 4;\r\n"
                                                "7; Heat; Flow; 5; 2;\r\n"
                                                "7; Heat; Scale - Flow; 7; 1;\r\n")
        << "six registers only for the Time Point type, a scale line";
    // Only the dimension is set; index 1 stands for two bytes.
    const data_area::ValueShape shape{.dimension = 1};
    EXPECT_EQ(data_area::compiledNodeStateWidth(true) + data_area::compiledIdentWidth(true) +
                  data_area::compiledValueWidth(shape, true),
              1 + 4 + 2)
        << "the variable map: no scale byte";
    // The same three objects take 31 bytes here and 7 in the variable map.
    EXPECT_EQ(data_area::compiledNodeStateWidth(false) + data_area::compiledIdentWidth(false) +
                  data_area::compiledValueWidth(shape, false),
              3 + 8 + 20)
        << "the fixed map: texts of fixed widths";
    // The blocks must fill the area exactly, with no remainder.
    EXPECT_EQ(data_area::kBlockCount * data_area::kBlockSize, data_area::kSize);
}

} // namespace
} // namespace cfx
