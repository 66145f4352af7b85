// The device-type table over every code: the memory of the part each code
// names (its maker's figure, not the programmer's size class), the address
// within the part that users are shown, and the time-out exponents that
// still go by the class.
#include <gtest/gtest.h>

#include <cstdint>

#include "common/devicetypes.h"

namespace {

struct TypeCase {
    int type;
    uint32_t size;       // bytes of program memory; 0: no part
    uint32_t shown;      // 1ABCDh as the address within the part
    int16_t blank;       // blank-check exponent
    int16_t writeBlock;  // WriteBlock exponent
};

TEST(DeviceTypes, EachPartHoldsItsDataSheetsMemory) {
    const TypeCase cases[] = {
        {0, 0x1000, 0x0BCD, 21, 22},   // Intel 87C51
        {1, 0x1000, 0x0BCD, 21, 22},   // Temic 87C51
        {4, 0x2000, 0x0BCD, 22, 22},   // Intel 87C52
        {5, 0x2000, 0x0BCD, 22, 22},   // Temic 87C52
        {8, 0x4000, 0x2BCD, 23, 21},   // Intel 87C54
        {12, 0x1000, 0x0BCD, 24, 21},  // Atmel 89C51
        {13, 0x2000, 0x0BCD, 24, 21},  // Atmel 89C52
        {2, 0, 0x1ABCD, 21, 22},       // codes that name no part keep it whole
        {11, 0, 0x1ABCD, 23, 21},
        {35, 0, 0x1ABCD, 29, 21},
    };
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(PartMemorySize(c.type), c.size);
        EXPECT_EQ(MaskToDevice(0x1ABCD, c.type), c.shown);
        EXPECT_EQ(MaskToDevice(c.size - 1, c.type), c.size - 1);  // the last byte as it is
        EXPECT_EQ(BlankCheckExponent(c.type), c.blank);
        EXPECT_EQ(WriteBlockExponent(c.type), c.writeBlock);
    }
    EXPECT_EQ(PartMemorySize(-1), 0u);
    EXPECT_EQ(PartMemorySize(DeviceTypeCount), 0u);
}

// Every code that names a part has a size, and none is larger than what the
// buffers over a part's bytes hold.
TEST(DeviceTypes, EveryNamedPartHasASize) {
    for (int type = 0; type < DeviceTypeCount; ++type) {
        SCOPED_TRACE(type);
        EXPECT_EQ(PartMemorySize(type) != 0, EpromTypeKnown(type));
        EXPECT_LE(PartMemorySize(type), LargestPartSize);
    }
}

}  // namespace
