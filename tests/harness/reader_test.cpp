// The reader of readelf's output, fed lines as each machine's readelf prints
// them (taken from this project's own builds), so that a slip fails here,
// natively, whatever machine runs the suite.

#include "reader.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// readelf --syms -W, where ppc64el puts a note before Ndx and a dynamic
// symbol carries its version.
TEST(Symbols, ReadAsEachMachineListsThem)
{
    const std::vector<reader::Symbol> table = reader::symbols(R"(
Symbol table '.dynsym' contains 20 entries:
   Num:    Value          Size Type    Bind   Vis      Ndx Name
    10: 0000000000000000     0 FUNC    GLOBAL DEFAULT  UND __printf_chk@GLIBC_2.3.4 (5)
    37: 00000000000010e0   308 FUNC    GLOBAL DEFAULT   15 main
    80: 0000000000000a20   448 FUNC    GLOBAL DEFAULT [<localentry>: 8]    12 main
   109: 0000061d   252 FUNC    GLOBAL DEFAULT   13 main
)");
    ASSERT_EQ(table.size(), 4U);
    EXPECT_EQ(table[0].name, "__printf_chk");
    EXPECT_EQ(table[0].section, "UND");
    EXPECT_EQ(table[1].value, 0x10e0U);
    EXPECT_EQ(table[1].size, 308U);
    EXPECT_EQ(table[2].name, "main");
    EXPECT_EQ(table[2].value, 0xa20U);
    EXPECT_EQ(table[2].size, 448U);
    EXPECT_EQ(table[2].section, "12");
    // A Thumb function's address has its low bit set.
    EXPECT_EQ(table[3].value, 0x61dU);
    EXPECT_EQ(table[3].type, "FUNC");
}

}  // namespace
