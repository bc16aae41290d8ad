/*
 * Checks strict parsing of whole texts, lenient reading of leading numbers, and formatting that
 * keeps the decimal point under a comma-decimal locale.
 */
#include "platform/number_text.h"

#include <clocale>

#include <gtest/gtest.h>

TEST(NumberText, ParsesWholeNumbersOnly) {
    struct Case { const char* text; bool ok; double value; };
    const Case cases[] = {{"1.5", true, 1.5}, {" -2.25 ", true, -2.25}, {"+3", true, 3},
                          {"1e3", true, 1000}, {"1,5", false, 0}, {"", false, 0}, {"abc", false, 0},
                          {"2x", false, 0}};
    for (const auto& c : cases) {
        // A failed parse is checked by its result alone; what it leaves in v is not.
        double v = -99;
        EXPECT_EQ(pelmora::ParseDouble(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        }
    }
    long long n = 0;
    EXPECT_TRUE(pelmora::ParseInt(" 12 ", n));
    EXPECT_EQ(n, 12);
    EXPECT_FALSE(pelmora::ParseInt("12.5", n));
}

TEST(NumberText, LeadingNumbersLikeAtof) {
    EXPECT_DOUBLE_EQ(pelmora::LeadingDouble("3.25mph"), 3.25);
    EXPECT_DOUBLE_EQ(pelmora::LeadingDouble("mph"), 0.0);
    EXPECT_EQ(pelmora::LeadingInt("  42 rpm"), 42);
    EXPECT_EQ(pelmora::LeadingInt("-7"), -7);
}

TEST(NumberText, FormatIgnoresTheUserLocale) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the string the pointer refers to.
    std::string saved = previous ? previous : "C";
    // Stops at the first locale installed; setlocale returns null for a missing one and changes
    // nothing.
    bool switched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "it_IT.UTF-8") ||
                    std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
    EXPECT_EQ(pelmora::FormatC("%.2f|%d", 1234.5, 7), "1234.50|7");
    double v = 0;
    EXPECT_TRUE(pelmora::ParseDouble("0.125", v));
    EXPECT_DOUBLE_EQ(v, 0.125);
    // Restored before the skip, which returns from the test and would otherwise leave later tests
    // in the switched locale.
    std::setlocale(LC_NUMERIC, saved.c_str());
    if (!switched) GTEST_SKIP() << "no comma-decimal locale installed to switch to";
}
