// The address rules of Setup: where a block would run past 7FFFFh the batch
// and menu rules part ways, and those are the cases that matter here.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "common/setup.h"

namespace {

// The three address fields of Setup side by side. Normally top is base + length - 1, but the
// tables also hold blocks that break this, such as a length of 0 with top one below base.
struct Block {
    uint32_t base, top, length;
};

// Writes the fields directly instead of through the rules, so a case can start from a block that
// the rules would have adjusted, such as top 0 with length 100200h.
void Start(uint32_t base, uint32_t top, uint32_t length) {
    SetupReset();
    ::Setup.RamBaseAddress = base;
    ::Setup.RamTopAddress = top;
    ::Setup.BlockLength = length;
    // SetupReset leaves redraw flags raised, so they are lowered here; a flag found up afterwards
    // was raised by the rule under test.
    SetAllStatusDirty(0);
}

void ExpectBlock(const Block& want) {
    EXPECT_EQ(::Setup.RamBaseAddress, want.base);
    EXPECT_EQ(::Setup.RamTopAddress, want.top);
    EXPECT_EQ(::Setup.BlockLength, want.length);
}

// The rule is a function pointer, so the batch and menu setters share one table. The name becomes
// part of the test's name, so it must be unique and hold only letters, digits or underscores.
struct RuleCase {
    const char* name;
    void (*rule)(uint32_t);
    Block before;
    uint32_t value;
    Block after;
};

// Batch rules wrap the top to 19 bits: base 100h with length 100200h gives 1002FFh, kept as 2FFh
// because it is above the base, and the length stays. Base 7FF80h with length 100h wraps to 7Fh,
// below the base, so the block shrinks to one byte at the base; set through the length instead,
// the same block moves to 7Fh. The menu rules keep the base at 7FF80h in both cases, accept an
// empty block, and take the length modulo 80001h, so 80000h stays whole and 80001h becomes 0.
const RuleCase RuleCases[] = {
    {"BaseBatchInside", SetRamBaseBatch, {0, 0xFF, 0x100}, 0x1000, {0x1000, 0x10FF, 0x100}},
    {"BaseBatchMasked", SetRamBaseBatch, {0, 0xFF, 0x100}, 0xFFF81000, {0x01000, 0x010FF, 0x100}},
    {"BaseBatchZeroLength", SetRamBaseBatch, {0, 0, 0}, 0x100, {0x100, 0x100, 1}},
    {"BaseBatchWrapsAboveBase", SetRamBaseBatch, {0, 0, 0x100200}, 0x100, {0x100, 0x2FF, 0x100200}},
    {"BaseBatchWrapsBelowBase", SetRamBaseBatch, {0, 0xFF, 0x100}, 0x7FF80, {0x7FF80, 0x7FF80, 1}},
    {"TopInside", SetRamTop, {0x100, 0x1FF, 0x100}, 0x3FF, {0x100, 0x3FF, 0x300}},
    {"TopBelowBase", SetRamTop, {0x100, 0x1FF, 0x100}, 0x80, {0x80, 0x80, 1}},
    {"TopMasked", SetRamTop, {0, 0, 1}, 0x12345678, {0, 0x45678, 0x45679}},
    {"LengthBatchInside", SetBlockLengthBatch, {0x100, 0x100, 1}, 0x800, {0x100, 0x8FF, 0x800}},
    {"LengthBatchZero", SetBlockLengthBatch, {0, 0, 1}, 0, {0x7FFFF, 0x7FFFF, 1}},
    {"LengthBatchPastEnd", SetBlockLengthBatch, {0x7FF80, 0x7FF80, 1}, 0x100, {0x7F, 0x7F, 1}},
    {"LengthBatchWholeImage", SetBlockLengthBatch, {0, 0, 1}, 0x80000, {0, 0x7FFFF, 0x80000}},
    {"BaseMenuZeroLength", SetRamBaseMenu, {0, 0, 0}, 0x100, {0x100, 0xFF, 0}},
    {"BaseMenuPastEnd", SetRamBaseMenu, {0, 0xFF, 0x100}, 0x7FF80, {0x7FF80, 0x7FF80, 1}},
    {"TopMenuBelowBase", SetRamTopMenu, {0x100, 0x1FF, 0x100}, 0x80, {0x80, 0x80, 1}},
    {"LengthMenuPastEnd", SetBlockLengthMenu, {0x7FF80, 0x7FF80, 1}, 0x100, {0x7FF80, 0x7FF80, 1}},
    {"LengthMenuModulo", SetBlockLengthMenu, {0x100, 0x100, 1}, 0x80001, {0x100, 0xFF, 0}},
    {"LengthMenuLargest", SetBlockLengthMenu, {0, 0, 1}, 0x80000, {0, 0x7FFFF, 0x80000}},
};

class AddressRule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(AddressRule, GivesTheBlock) {
    const RuleCase& c = GetParam();
    Start(c.before.base, c.before.top, c.before.length);
    c.rule(c.value);
    ExpectBlock(c.after);
}

// The generator names each case after its rule, so a failure reads
// Rules/AddressRule.GivesTheBlock/TopBelowBase rather than ending in an index.
INSTANTIATE_TEST_SUITE_P(Rules, AddressRule, ::testing::ValuesIn(RuleCases),
                         [](const ::testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.name); });

TEST(AddressRules, BatchRulesSetNoRedrawFlag) {
    Start(0, 0xFF, 0x100);
    // The values force the adjusting paths too: this block runs past 7FFFFh and shrinks to one
    // byte, and the top of 10h then lies below the base and pulls it down. Even these side changes
    // must raise no flag.
    SetRamBaseBatch(0x7FFF0);
    SetRamTop(0x10);
    SetBlockLengthBatch(0x200);
    SetEpromAddress(0x1234);
    const StatusDirtyFlags& d = ::Setup.StatusDirty;
    EXPECT_EQ(d.RamBaseDirty + d.RamTopDirty + d.BlockLengthDirty + d.EpromAddressDirty, 0);
}

// A menu rule marks the fields it changes for redrawing, including those it adjusts as a side
// effect. Flags add up until Start lowers them, so each group begins with a fresh Start.
TEST(AddressRules, MenuRulesRaiseTheirFlags) {
    Start(0, 0xFF, 0x100);
    SetRamBaseMenu(0x1000);
    EXPECT_EQ(::Setup.StatusDirty.RamBaseDirty, 1);
    EXPECT_EQ(::Setup.StatusDirty.RamTopDirty, 1);
    EXPECT_EQ(::Setup.StatusDirty.BlockLengthDirty, 0);  // the block still fits

    Start(0x100, 0x1FF, 0x100);
    SetRamTopMenu(0x3FF);
    EXPECT_EQ(::Setup.StatusDirty.RamBaseDirty, 0);  // the base stayed
    EXPECT_EQ(::Setup.StatusDirty.RamTopDirty, 1);
    EXPECT_EQ(::Setup.StatusDirty.BlockLengthDirty, 1);
    // There is no Start before this call, so the top and length flags are still up from the one
    // above. The base flag was down, which makes it the one that shows this call pulled the base
    // to 80h.
    SetRamTopMenu(0x80);
    EXPECT_EQ(::Setup.StatusDirty.RamBaseDirty, 1);

    Start(0x7FF80, 0x7FF80, 1);
    // The block would end at 8007Fh, so the length is cut back to 1, the value it already had; its
    // flag is raised all the same.
    SetBlockLengthMenu(0x100);
    EXPECT_EQ(::Setup.StatusDirty.BlockLengthDirty, 1);
    EXPECT_EQ(::Setup.StatusDirty.RamBaseDirty, 0);
}

TEST(AddressRules, EpromStartIsMasked) {
    SetupReset();
    SetEpromAddress(0xFFFFFFFF);
    EXPECT_EQ(::Setup.EpromAddress, 0x7FFFFu);
}

TEST(AddressRules, EpromEndAboveStartSetsTheBlockUnmasked) {
    Start(0x7FF00, 0x7FF00, 1);
    ::Setup.EpromAddress = 0;
    // The length becomes 1FFh - 0 + 1 = 200h and the top 7FF00h + 1FFh = 800FFh. Unlike the batch
    // rules, this one leaves the top past 7FFFFh, neither wrapped nor cut.
    SetEpromEndMenu(0x1FF);
    EXPECT_EQ(::Setup.ProgramAddress, 0x1FFu);
    ExpectBlock({0x7FF00, 0x800FF, 0x200});
    EXPECT_EQ(::Setup.StatusDirty.RamTopDirty, 1);
    EXPECT_EQ(::Setup.StatusDirty.BlockLengthDirty, 1);
    EXPECT_EQ(::Setup.StatusDirty.EpromAddressDirty, 1);
}

TEST(AddressRules, EpromEndNotAboveStartChangesOnlyProgramAddress) {
    // 80100h masks to 100h, equal to the start, so the comparison must use the masked end.
    // Compared unmasked, it would count as above the start and change the block.
    for (uint32_t end : {0x100u, 0x80u, 0x80100u}) {  // equal, below, and equal once masked
        Start(0x10, 0x1F, 0x10);
        ::Setup.EpromAddress = 0x100;
        SetEpromEndMenu(end);
        EXPECT_EQ(::Setup.ProgramAddress, end & 0x7FFFF);
        ExpectBlock({0x10, 0x1F, 0x10});
        EXPECT_EQ(::Setup.StatusDirty.RamTopDirty + ::Setup.StatusDirty.BlockLengthDirty, 0);
    }
}

// Some fields are first given values other than their start values, so the checks on them cannot
// pass on what was already there.
TEST(SetupRecord, ResetGivesTheStartValues) {
    ::Setup.ComPort = 2;
    ::Setup.SwapFf = 0;
    std::strcpy(::Setup.FileName, "X.HEX");
    RunState.Running = 0;
    SetupReset();
    EXPECT_EQ(::Setup.ComPort, 1);
    EXPECT_EQ(::Setup.PortBase, 0);
    EXPECT_EQ(::Setup.SetSpeed, 9600);
    EXPECT_EQ(::Setup.TextColor, 0x0200);
    EXPECT_EQ(::Setup.SpecialTextColor, 0x0C00);
    EXPECT_EQ(::Setup.BarTextColor, 0x7200);
    EXPECT_EQ(::Setup.BarSpecialTextColor, 0x7C00);
    EXPECT_EQ(::Setup.SwapFf, 1);
    EXPECT_EQ(::Setup.RamOn, 0);
    EXPECT_EQ(::Setup.Connected, 0);
    EXPECT_EQ(::Setup.FileName[0], '\0');
    EXPECT_EQ(::Setup.StatusDirty.PathDirty, 1);
    EXPECT_EQ(::Setup.StatusDirty.BlockLengthDirty, 1);
    EXPECT_EQ(RunState.Running, 1);
    EXPECT_EQ(RunState.MenuWanted, 1);
    // The copy holds the high byte of each colour word: 0200h gives 02h in the first place and
    // 7C00h gives 7Ch in the fourth.
    EXPECT_EQ(RunState.ColourCopy[0], 0x02);
    EXPECT_EQ(RunState.ColourCopy[3], 0x7C);
}

// A name field holds 255 characters and the terminator. With 253 characters there is room for just
// two more, so ".ms3" is cut to ".m" rather than written past the field.
TEST(SetupNames, LongNamesAreCutAndExtensionsFitTheField) {
    std::string longName(300, 'A');
    SetName(::Setup.FileName, longName.c_str());
    EXPECT_EQ(std::strlen(::Setup.FileName), 255u);

    std::string almost(253, 'B');
    SetName(::Setup.FileName, almost.c_str());
    AddDefaultExtension(::Setup.FileName, ".ms3");
    EXPECT_EQ(std::string(::Setup.FileName), almost + ".m");

    SetName(::Setup.FileName, "TEST");
    AddDefaultExtension(::Setup.FileName, ".ms3");
    EXPECT_STREQ(::Setup.FileName, "TEST.ms3");
    // The dot here belongs to the directory, yet it still stops the extension from being added.
    SetName(::Setup.FileName, "C:\\A.B\\TEST");  // a dot anywhere counts
    AddDefaultExtension(::Setup.FileName, ".ms3");
    EXPECT_STREQ(::Setup.FileName, "C:\\A.B\\TEST");
}

}  // namespace
