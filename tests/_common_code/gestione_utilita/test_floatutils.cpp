#include "_common_code/gestione_utilita/floatutils.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

TEST(FloatUtils, RoundFloatHalfAwayFromZero)
{
    struct Case { float x; int n; float expected; };
    const Case cases[] = {
        {2.5f, 0, 3.0f}, {-2.5f, 0, -3.0f}, {1.25f, 1, 1.3f}, {-1.25f, 1, -1.3f},
        {0.0f, 2, 0.0f}, {3.14159f, 2, 3.14f}, {1234.0f, -2, 1200.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(RoundFloat(&c.x, c.n), c.expected) << c.x << " " << c.n;
    EXPECT_DOUBLE_EQ(RoundDouble(-2.5, 0), -3.0);
    EXPECT_DOUBLE_EQ(RoundDouble(1.005, 1), 1.0);
}

TEST(FloatUtils, RoundSignificant)
{
    EXPECT_FLOAT_EQ(RoundSignificant(0.0004567f, 2), 0.00046f);
    EXPECT_FLOAT_EQ(RoundSignificant(1234.5f, 3), 1230.0f);
    EXPECT_FLOAT_EQ(RoundSignificant(-98.76f, 2), -99.0f);
    EXPECT_FLOAT_EQ(RoundSignificant(0.0f, 3), 0.0f);
}

#ifdef NDEBUG
TEST(FloatUtils, RoundSignificantWithoutDigitsReturnsTheValue)
{
    EXPECT_FLOAT_EQ(RoundSignificant(12.345f, 0), 12.345f);
}
#endif

TEST(FloatUtils, FormatDecimalsAndSignificant)
{
    struct Case { float x; int n; const char* expected; };
    const Case cases[] = {
        {1.5f, 2, "1.5"},   {0.05f, 2, "0.05"}, {123.0f, 2, "123"}, {0.0f, 2, "0"},
        {-0.5f, 0, "-1"},   {2.0f, 3, "2"},     {2.5f, 0, "3"},     {99.996f, 2, "100"},
        {1.25f, 1, "1.3"},  {-12.5f, 2, "-12.5"}, {0.001f, 1, "0"},
        // A tiny negative value rounds to zero and prints without a sign.
        {-0.001f, 2, "0"},  {-1e-30f, 3, "0"},
        {1.5f, -1, "1.5"},  {INFINITY, 2, "inf"},
    };
    std::string out;
    for (const Case& c : cases)
        EXPECT_EQ(FormatDecimals(out, c.x, c.n), c.expected) << c.x << " " << c.n;
    EXPECT_EQ(FormatSignificant(out, 1234.5f, 3), "1230");
    EXPECT_EQ(out, "1230");
    EXPECT_EQ(FormatSignificant(out, 0.012345f, 3), "0.012");  // 0.0123 shown with 3 decimals
}

TEST(FloatUtils, FloatEquality)
{
    const float a = 1.0f, b = 1.0f, c = 1.0f + 1e-6f;
    EXPECT_TRUE(FloatEqual(&a, &b));
    EXPECT_FALSE(FloatEqual(&a, &c));
    const float tol = 1e-5f;
    EXPECT_TRUE(FloatEqualTol(&a, &c, tol));
    EXPECT_FALSE(FloatEqualTol(&a, &c, 1e-7f));
}

TEST(FloatUtils, Wrapping)
{
    struct Case { int n; int v; int expected; };
    const Case cases[] = {
        {360, -720, 360}, {360, -360, 360}, {360, -10, 350}, {360, 370, 10},
        {360, 0, 0},      {360, 359, 359},  {360, 360, 0},   {360, 725, 5},
        // No range to wrap into: the value stays.
        {0, 42, 42},      {0, -7, -7},
        // Must not trap on the one overflowing remainder.
        {-1, INT_MIN, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WrapInt(c.n, c.v), c.expected) << c.n << " " << c.v;
    const int angle = -90;
    EXPECT_EQ(WrapAngle(&angle), 270);
    EXPECT_FLOAT_EQ(WrapFloat(360.0f, -10.5f), 349.5f);
    EXPECT_FLOAT_EQ(WrapFloat(360.0f, 370.25f), 10.25f);
    EXPECT_FLOAT_EQ(WrapFloat(0.0f, 5.0f), 5.0f);
}

TEST(FloatUtils, PointDistance)
{
    EXPECT_FLOAT_EQ(PointDistance({0, 0}, {3, 4}), 5.0f);
    // Far-apart points whose squared distance overflows 32 bits.
    EXPECT_FLOAT_EQ(PointDistance({-2000000000, 0}, {2000000000, 0}), 4e9f);
    EXPECT_FLOAT_EQ(PointDistance({0, 60000}, {0, -60000}), 120000.0f);
}
