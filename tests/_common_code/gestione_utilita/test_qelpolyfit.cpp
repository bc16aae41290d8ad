#include "_common_code/gestione_utilita/qelpolyfit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

struct FitResult {
    std::vector<double> coefficients, fitted, residuals, percent;
    unsigned char error = 0xAA;
};

FitResult RunFit(const std::vector<double>& x, const std::vector<double>& y, int degree)
{
    FitResult r;
    const double sentinel = -12345.0;
    r.coefficients.assign(static_cast<std::size_t>(degree) + 1, sentinel);
    r.fitted.assign(x.size(), sentinel);
    r.residuals.assign(x.size(), sentinel);
    r.percent.assign(x.size(), sentinel);
    double untouched[3] = {sentinel, sentinel, sentinel};
    CQELPolyFit fit;
    fit.Fit(x.data(), y.data(), static_cast<int>(x.size()), degree, r.coefficients.data(),
            r.fitted.data(), r.residuals.data(), &untouched[0], r.percent.data(), &untouched[1],
            &untouched[2], &r.error);
    for (double u : untouched)
        EXPECT_EQ(u, sentinel);
    return r;
}

double Cubic(double t) { return 7.0 - 2.5 * t + 0.75 * t * t - 0.125 * t * t * t; }

}  // namespace

TEST(QELPolyFit, RecoversAnExactCubic)
{
    std::vector<double> x, y;
    for (int i = 0; i < 10; ++i) {
        x.push_back(i);
        y.push_back(Cubic(i));
    }
    const FitResult r = RunFit(x, y, 3);
    EXPECT_EQ(r.error, 0);
    EXPECT_NEAR(r.coefficients[0], 7.0, 1e-8);
    EXPECT_NEAR(r.coefficients[1], -2.5, 1e-8);
    EXPECT_NEAR(r.coefficients[2], 0.75, 1e-8);
    EXPECT_NEAR(r.coefficients[3], -0.125, 1e-9);
    for (std::size_t i = 0; i < x.size(); ++i) {
        EXPECT_NEAR(r.fitted[i], y[i], 1e-8);
        EXPECT_NEAR(r.residuals[i], 0.0, 1e-8);
    }
}

TEST(QELPolyFit, TooFewPointsSetsTheFlagAndWritesNothing)
{
    const FitResult four = RunFit({0, 1, 2, 3}, {1, 2, 0, 5}, 3);
    EXPECT_EQ(four.error, 1);
    for (double c : four.coefficients)
        EXPECT_EQ(c, -12345.0);
    for (double f : four.fitted)
        EXPECT_EQ(f, -12345.0);

    const FitResult five = RunFit({0, 1, 2, 3, 4}, {1, 2, 0, 5, 3}, 3);
    EXPECT_EQ(five.error, 0);
}

TEST(QELPolyFit, PercentIsTheResidualOverAThousand)
{
    // A straight line through three points that are not collinear: the middle
    // residual is known, and percent = residual / 10 whatever the y values.
    const FitResult r = RunFit({0, 1, 2}, {0, 15, 0}, 0);
    ASSERT_EQ(r.error, 0);
    EXPECT_NEAR(r.coefficients[0], 5.0, 1e-12);
    EXPECT_NEAR(r.residuals[0], 5.0, 1e-12);
    EXPECT_NEAR(r.percent[0], 0.5, 1e-12);
    EXPECT_NEAR(r.percent[1], -1.0, 1e-12);
}

TEST(QELPolyFit, DegenerateFitSetsTheErrorFlag)
{
    // Every x equal: the normal matrix is singular.
    const FitResult same = RunFit({3, 3, 3, 3, 3, 3}, {1, 2, 3, 4, 5, 6}, 3);
    EXPECT_EQ(same.error, 1);

    // A NaN in the data makes the determinant NaN, which must not pass as success.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const FitResult withNan = RunFit({0, 1, nan, 3, 4, 5}, {1, 2, 3, 4, 5, 6}, 3);
    EXPECT_EQ(withNan.error, 1);

    // An infinite y leaves the normal matrix (and its determinant) sound but
    // the coefficients not-a-number: still no fit.
    const double inf = std::numeric_limits<double>::infinity();
    const FitResult withInf = RunFit({0, 1, 2, 3, 4, 5}, {1, 2, inf, 4, 5, 6}, 3);
    EXPECT_EQ(withInf.error, 1);
}

TEST(QELPolyFit, GaussJordanStopsWithoutAPivot)
{
    // The second row is twice the first: after one step nothing is left to
    // pivot on, and the determinant says so instead of a made-up solution.
    const double a[4] = {1.0, 2.0, 2.0, 4.0};
    double b[2] = {1.0, 2.0};
    double s[2], inv[4], det = -1.0;
    CQELPolyFit::GaussJordan(a, b, 2, s, inv, &det);
    EXPECT_EQ(det, 0.0);
    for (double v : s)
        EXPECT_TRUE(std::isfinite(v));
}

TEST(QELPolyFit, LargeAbscissaeClampTheDeterminantAndSucceed)
{
    std::vector<double> x, y;
    for (int i = 0; i < 50; ++i) {
        x.push_back(10.0 * i);  // 0 .. 490 ms
        y.push_back(2000.0 + 0.01 * (x.back() - 200.0) * (x.back() - 200.0));
    }
    const FitResult r = RunFit(x, y, 3);
    EXPECT_EQ(r.error, 0);
    EXPECT_NEAR(r.coefficients[2], 0.01, 1e-9);
    EXPECT_NEAR(r.coefficients[0], 2400.0, 1e-5);
}

TEST(QELPolyFit, GaussJordanLeavesTheInverseAndDeterminant)
{
    const double a[4] = {0.0, 2.0, 4.0, 1.0};  // needs a row exchange
    double b[2] = {2.0, 9.0};
    double s[2], inv[4], det = 0.0;
    CQELPolyFit::GaussJordan(a, b, 2, s, inv, &det);
    EXPECT_NEAR(s[0], 2.0, 1e-12);
    EXPECT_NEAR(s[1], 1.0, 1e-12);
    EXPECT_NEAR(det, -8.0, 1e-12);
    // a * inv = identity
    EXPECT_NEAR(a[0] * inv[0] + a[1] * inv[2], 1.0, 1e-12);
    EXPECT_NEAR(a[0] * inv[1] + a[1] * inv[3], 0.0, 1e-12);
    EXPECT_NEAR(a[2] * inv[0] + a[3] * inv[2], 0.0, 1e-12);
    EXPECT_NEAR(a[2] * inv[1] + a[3] * inv[3], 1.0, 1e-12);
}

TEST(QELPolyFit, ClampDeterminantCapsAndLetsNaNThrough)
{
    EXPECT_EQ(CQELPolyFit::ClampDeterminant(5e30), 1e20);
    EXPECT_EQ(CQELPolyFit::ClampDeterminant(-5e30), -5e30);
    EXPECT_TRUE(std::isnan(CQELPolyFit::ClampDeterminant(std::nan(""))));
}
