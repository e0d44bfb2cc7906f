#include "core/sequence.hpp"
#include "fixture.hpp"

namespace linkinit::testing {
namespace {

class SequenceTest : public SimTest {};

constexpr Field kLow{0xF, 0};
constexpr Field kHigh{0xF, 4};
constexpr uint8_t kSecondCondition = 1;
constexpr uint8_t kThirdCondition = 2;

// A plain write reads nothing; a field step is one read and one write; a
// chained step on the same register builds on the value written, an
// unchained one reads again; a chain does not reach across another register;
// a step whose condition does not hold makes no access; a step may name
// another of the runner's functions.
constexpr SequenceStep kSteps[] = {
    Write(0x40, 0x12345678),
    Put(0x44, kLow, 0x1),
    Put(0x44, kHigh, 0x2, {.chained = true}),
    Put(0x44, kLow, 0x3),
    Put(0x48, kLow, 0x4),
    Put(0x44, kHigh, 0x5, {.chained = true}),
    Put(0x4C, kLow, 0x6, {.condition = kSecondCondition}),
    Put(0x4C, kLow, 0x7, {.condition = kThirdCondition}),
    Write(0x50, 0xA5, {.function = 1}),
};

TEST_F(SequenceTest, EachStepMakesTheAccessesOfItsKind) {
    const Bdf f{3, 4, 5};
    for (uint32_t reg = 0x40; reg <= 0x4C; reg += 4) machine.config.Set32(f, reg, 0xFFFFFF00);
    Run([&] {
        const Function functions[2] = {ConfigFunction(*ctx, 3, 4, 5), ConfigFunction(*ctx, 3, 4, 6)};
        RunSequence(*ctx, functions, 1u << kThirdCondition, kSteps);
    });
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "w32 03:04.5+040 12345678",
                           "r32 03:04.5+044 ffffff00", "w32 03:04.5+044 ffffff01", "w32 03:04.5+044 ffffff21",
                           "r32 03:04.5+044 ffffff21", "w32 03:04.5+044 ffffff23",
                           "r32 03:04.5+048 ffffff00", "w32 03:04.5+048 ffffff04",
                           "r32 03:04.5+044 ffffff23", "w32 03:04.5+044 ffffff53",
                           "r32 03:04.5+04c ffffff00", "w32 03:04.5+04c ffffff07",
                           "w32 03:04.6+050 000000a5"}));
}

// A step's status code goes out before its access, also when its condition
// does not hold; kSameStatus posts nothing.
TEST_F(SequenceTest, StatusCodesGoOutBeforeTheirSteps) {
    constexpr SequenceStep steps[] = {
        Write(0x40, 1, {.status = 0x21}),
        Write(0x44, 2, {.condition = kSecondCondition, .status = 0x22}),
        Write(0x48, 3),
    };
    Run([&] {
        const Function fn = ConfigFunction(*ctx, 3, 4, 5);
        RunSequence(*ctx, &fn, 0, steps);
    });
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "r32 00:14.1+09c ffffffff", "w32 00:14.1+09c ff210000", "w32 03:04.5+040 00000001",
                           "r32 00:14.1+09c ffffffff", "w32 00:14.1+09c ff220000", "w32 03:04.5+048 00000003"}));
}

}  // namespace
}  // namespace linkinit::testing
