/*
 * Runs field_number over a table of texts against the range 0 to 95. Taken texts must store the
 * expected value, and refused ones must leave it at -1 while naming the field, a fragment of the
 * fault and the range wording. It then checks the int overload and field_filled.
 */
#include "library/field_number.h"

#include <gtest/gtest.h>

namespace {

TEST(FieldNumber, TakesANumberInItsRangeAndNamesFieldTextAndRangeOtherwise) {
    struct Case {
        const char* text;
        bool whole;
        const char* refusal_part;  // empty: taken
        double taken;
    };
    const Case cases[] = {
        {" 19 ", true, "", 19},
        {"2,5", false, "", 2.5},
        {"2.5", false, "", 2.5},
        {"0", false, "", 0},
        {"95", true, "", 95},
        {"abc", true, "\"abc\" — не число", 0},
        {"1e400", false, "— не число", 0},
        {"", false, "не заполнено", 0},
        {"   ", false, "не заполнено", 0},
        {"-5", false, "-5 — вне допустимого", 0},
        {"96", true, "96 — вне допустимого", 0},
        {"2,5", true, "2,5 — вне допустимого", 0},
    };
    for (const Case& c : cases) {
        // -1 is never a taken value in the table, so a write by any refused case shows at the
        // final check.
        double v = -1;
        const std::string why = lib::field_number("Канал АЦП", c.text, 0.0, 95.0, v, c.whole);
        if (*c.refusal_part == 0) {
            EXPECT_EQ(why, "") << c.text;
            EXPECT_EQ(v, c.taken) << c.text;
            continue;
        }
        // Only fragments are sought, so the full message wording may change without breaking the
        // test.
        EXPECT_NE(why.find(c.refusal_part), std::string::npos) << c.text << ": " << why;
        EXPECT_NE(why.find("\"Канал АЦП\""), std::string::npos) << why;
        EXPECT_NE(why.find(c.whole ? "целое число от 0 до 95" : "число от 0 до 95"), std::string::npos) << why;
        EXPECT_EQ(v, -1) << "a refused text changed the value: " << c.text;
    }
    // N starts at 7 so that the refused xyz is seen to leave it alone before 300 is taken.
    int n = 7;
    EXPECT_NE(lib::field_number("Количество точек осреднения", "xyz", 1, 1000, n), "");
    EXPECT_EQ(n, 7);
    EXPECT_EQ(lib::field_number("Количество точек осреднения", "300", 1, 1000, n), "");
    EXPECT_EQ(n, 300);
    EXPECT_NE(lib::field_filled("Название", " "), "");
    EXPECT_EQ(lib::field_filled("Название", "x"), "");
}

}  // namespace
