/*
 * Fits a polynomial to points by least squares. Fit turns each x into a row of powers and hands
 * over to SolveNormalEquations, which reduces the rows to a small square system, solves it with
 * GaussJordan and then evaluates the curve at the same points. The rows travel in the designMatrix
 * member, so they must be built before solving and stay in place until the residuals are done. The
 * determinant from the elimination decides whether the fit is accepted.
 */
#include "_common_code/gestione_utilita/qelpolyfit.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace {
// Absolute limit, so the scale of x matters: a line through x = 0, 0.0001, 0.0002 has determinant
// 3 * 5e-8 - 9e-8 = 6e-8 and is reported as an error.
constexpr double kMinDeterminant = 1e-7;
constexpr double kMaxDeterminant = 1e20;
}  // namespace

// Applied after every pivot, so a product that overflows to +infinity becomes 1e20 and still
// passes the finite check. Once it has clamped, the determinant is only good for comparing with a
// threshold. Negative values are not limited.
double CQELPolyFit::ClampDeterminant(double value)
{
    // Written so that NaN (every comparison false) passes through unchanged.
    return value > kMaxDeterminant ? kMaxDeterminant : value;
}

void CQELPolyFit::Swap(double& a, double& b)
{
    const double t = a;
    a = b;
    b = t;
}

void CQELPolyFit::Fit(const double* x, const double* y, int n, int degree, double* coefficients,
                      double* fitted, double* residuals, double* /*unused1*/, double* percent,
                      double* /*unused2*/, double* /*unused3*/, unsigned char* error)
{
    if (error == nullptr)
        return;
    // At least degree + 2 points are required: a parabola needs 4, and exactly 3 are rejected.
    if (degree < 0 || n <= 0 || degree + 1 >= n || x == nullptr || y == nullptr ||
        coefficients == nullptr || fitted == nullptr || residuals == nullptr || percent == nullptr) {
        *error = 1;
        return;
    }
    const std::size_t rows = static_cast<std::size_t>(n);
    const std::size_t c = static_cast<std::size_t>(degree) + 1;
    const std::size_t room = rows * c + c;
    // The extra c elements keep the vector non-empty, and assign clears whatever an earlier call
    // left.
    powerMatrix.assign(room, 0.0);
    designMatrix.assign(room, 0.0);

    const std::size_t deg = static_cast<std::size_t>(degree);
    for (std::size_t i = 0; i < rows; ++i) {
        // For degree 3 and x = 2 this row becomes 2, 4, 8 and the design row 1, 2, 4, 8. With
        // degree 0 nothing is written here and the design row is just 1.
        double* p = &powerMatrix[i * deg];
        if (deg > 0)
            p[0] = x[i];
        for (std::size_t j = 1; j < deg; ++j)
            p[j] = x[i] * p[j - 1];
        double* a = &designMatrix[i * c];
        a[0] = 1.0;
        for (std::size_t j = 0; j < deg; ++j)
            a[j + 1] = p[j];
    }
    SolveNormalEquations(y, n, degree, coefficients, fitted, residuals, percent, error);
    powerMatrix.clear();
    designMatrix.clear();
}

void CQELPolyFit::SolveNormalEquations(const double* y, int n, int degree, double* coefficients,
                                       double* fitted, double* residuals, double* percent,
                                       unsigned char* error)
{
    const int c = degree + 1;
    const std::size_t cc = static_cast<std::size_t>(c);
    std::vector<double> normal(cc * cc);
    std::vector<double> inverse(cc * cc);
    std::vector<double> rhs(cc);
    NormalMatrix(designMatrix.data(), n, c, normal.data());
    NormalVector(designMatrix.data(), y, n, c, rhs.data());

    double determinant = 0.0;
    // The inverse is needed only as working space here; rhs is overwritten too.
    GaussJordan(normal.data(), rhs.data(), c, coefficients, inverse.data(), &determinant);
    ComputeResiduals(y, n, c, coefficients, fitted, residuals, percent);

    // By now all output arrays have been written, so callers must check error before using them.
    bool finite = std::isfinite(determinant);
    for (int k = 0; k < c && finite; ++k)
        finite = std::isfinite(coefficients[k]);
    // A NaN determinant would slip past the signed comparison below, so a fit
    // that produced no usable numbers is reported as failed explicitly.
    *error = (!finite || determinant < kMinDeterminant) ? 1 : 0;
}

void CQELPolyFit::NormalMatrix(const double* a, int n, int c, double* out)
{
    const std::size_t cs = static_cast<std::size_t>(c);
    for (std::size_t i = 0; i < cs; ++i)
        for (std::size_t j = 0; j < cs; ++j) {
            // Dot product of columns i and j of a, which makes the result symmetric.
            double sum = 0.0;
            for (std::size_t k = 0; k < static_cast<std::size_t>(n); ++k)
                sum += a[k * cs + j] * a[k * cs + i];
            out[i * cs + j] = sum;
        }
}

void CQELPolyFit::NormalVector(const double* a, const double* y, int n, int c, double* out)
{
    const std::size_t cs = static_cast<std::size_t>(c);
    for (std::size_t i = 0; i < cs; ++i) {
        double sum = 0.0;
        for (std::size_t j = 0; j < static_cast<std::size_t>(n); ++j)
            sum += y[j] * a[j * cs + i];
        out[i] = sum;
    }
}

void CQELPolyFit::ComputeResiduals(const double* y, int n, int c, const double* coefficients,
                                   double* fitted, double* residuals, double* percent)
{
    const std::size_t cs = static_cast<std::size_t>(c);
    for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
        double sum = 0.0;
        for (std::size_t j = 0; j < cs; ++j)
            sum += coefficients[j] * designMatrix[i * cs + j];
        fitted[i] = sum;
        residuals[i] = sum - y[i];
    }
    // Fixed scale, set on each call: a residual of 5 gives 0.5 percent.
    fullScale = 1000.0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i)
        percent[i] = residuals[i] / fullScale * 100.0;
}

void CQELPolyFit::GaussJordan(const double* a, double* b, int c, double* solution,
                              double* inverse, double* determinant)
{
    if (c <= 0) {
        *determinant = 0.0;
        return;
    }
    const std::size_t cs = static_cast<std::size_t>(c);
    auto at = [&](std::size_t r, std::size_t col) -> double& { return inverse[r * cs + col]; };
    // The elimination runs in place inside inverse, so a is left unchanged provided the buffers do
    // not overlap.
    for (std::size_t i = 0; i < cs * cs; ++i)
        inverse[i] = a[i];
    double det = 1.0;
    std::vector<char> used(cs, 0);
    std::vector<std::size_t> pivotRows(cs), pivotCols(cs);
    std::size_t row = 0, col = 0;
    std::size_t done = 0;

    for (std::size_t step = 0; step < cs; ++step) {
        double largest = 0.0;
        for (std::size_t j = 0; j < cs; ++j) {
            if (used[j])
                continue;
            for (std::size_t k = 0; k < cs; ++k) {
                if (used[k])
                    continue;
                const double v = std::fabs(at(j, k));
                // The strict comparison keeps the first of equal candidates and never selects a
                // NaN.
                if (v > largest) {
                    largest = v;
                    row = j;
                    col = k;
                }
            }
        }
        if (!(largest > 0.0)) {
            // Nothing left to pivot on: the matrix is singular. Reusing the
            // previous pivot would divide by an already normalised 1 and hand
            // back finite but meaningless numbers as a solution.
            det = 0.0;
            break;
        }
        // One flag covers both row and column, because the exchange below moves the pivot row to
        // index col.
        used[col] = 1;
        ++done;
        pivotRows[step] = row;
        pivotCols[step] = col;
        if (row != col) {
            det = -det;
            for (std::size_t k = 0; k < cs; ++k)
                Swap(at(row, k), at(col, k));
            Swap(b[row], b[col]);
        }
        const double pivot = at(col, col);
        det = ClampDeterminant(det * pivot);
        // Storing 1 before the division leaves 1 / pivot in this cell, as the in-place inverse
        // requires: a pivot of 4 leaves 0.25.
        at(col, col) = 1.0;
        for (std::size_t k = 0; k < cs; ++k)
            at(col, k) /= pivot;
        b[col] /= pivot;
        for (std::size_t j = 0; j < cs; ++j) {
            if (j == col)
                continue;
            // Saved first because the cell is zeroed and then receives -d / pivot, its entry in
            // the inverse.
            const double d = at(j, col);
            at(j, col) = 0.0;
            for (std::size_t k = 0; k < cs; ++k)
                at(j, k) -= d * at(col, k);
            b[j] -= d * b[col];
        }
    }
    // Row exchanges are undone as column exchanges, last one first, and only for completed steps.
    // For rows (0, 2), (4, 0) and b = (6, 8), the first pivot 4 swaps the rows, the solution is
    // (2, 3) and the determinant -8; swapping columns 1 and 0 then gives the inverse (0, 0.25),
    // (0.5, 0). b needs no reordering.
    for (std::size_t step = done; step-- > 0;) {
        if (pivotRows[step] != pivotCols[step])
            for (std::size_t k = 0; k < cs; ++k)
                Swap(at(k, pivotRows[step]), at(k, pivotCols[step]));
    }
    // After a singular stop this copies a half-reduced b, so the determinant must be checked
    // first.
    for (std::size_t i = 0; i < cs; ++i)
        solution[i] = b[i];
    *determinant = det;
}
