/*
 * Table-driven check of unit_factor, where a factor of 0 means no factor is expected. The other
 * cases must agree to within a relative 1e-5, which covers the rounded expected values.
 */
#include "plugins/pult/pult_units.h"

#include <gtest/gtest.h>

namespace {

TEST(PultUnits, ConvertsTheQuantitiesTheCaptionsNameAndKnowsNoOthers) {
    struct Case {
        const char* from;
        const char* to;
        double factor;  // 0: none
    };
    const Case cases[] = {
        {"атм", "атм.", 1},          {"Атм.", "атм.", 1},         {"МПа", "атм.", 10.19716},
        {"кгс/см2", "атм.", 1},      {"кН*м", "т*м", 0.1019716},  {"т*м", "кН*м", 9.80665},
        {"кН*м", "атм.", 0},         {"попугаи", "атм.", 0},      {"л/с", "л/с", 1},
    };
    for (const Case& c : cases) {
        const auto f = pult::unit_factor(c.from, c.to);
        if (c.factor == 0) {
            EXPECT_FALSE(f) << c.from << " -> " << c.to;
            continue;
        }
        ASSERT_TRUE(f) << c.from << " -> " << c.to;
        // The tolerance scales with the expected factor, so 10.19716 and 0.1019716 are held to the
        // same relative precision.
        EXPECT_NEAR(*f, c.factor, c.factor * 1e-5) << c.from << " -> " << c.to;
    }
}

}  // namespace
