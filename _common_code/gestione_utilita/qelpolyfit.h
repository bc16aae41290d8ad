#pragma once
// Least-squares polynomial fit: normal equations solved by Gauss-Jordan
// elimination with full pivoting. Created on the stack for one computation.
#include <vector>

class CQELPolyFit {
public:
    CQELPolyFit() = default;
    virtual ~CQELPolyFit() = default;

    // Fits a polynomial of `degree` to n points. coefficients (degree + 1,
    // constant first), fitted, residuals (fitted - y) and percent (residual in
    // percent of fullScale) receive the result; unused1..3 are never written.
    // error = 1 when there are too few points (nothing else written), when the
    // normal matrix is near-singular (determinant below 1e-7) or when the
    // determinant or a coefficient is not a finite number.
    void Fit(const double* x, const double* y, int n, int degree, double* coefficients,
             double* fitted, double* residuals, double* unused1, double* percent,
             double* unused2, double* unused3, unsigned char* error);

    // Solves a*s = b (a: c x c, row major). b is overwritten by the solution,
    // which is also copied into solution; inverse receives a^-1. A singular
    // matrix (no non-zero pivot left) stops the elimination with determinant 0.
    static void GaussJordan(const double* a, double* b, int c, double* solution,
                            double* inverse, double* determinant);

    // The smaller of value and 1e20; NaN passes through.
    static double ClampDeterminant(double value);
    static void Swap(double& a, double& b);

protected:
    void SolveNormalEquations(const double* y, int n, int degree, double* coefficients,
                              double* fitted, double* residuals, double* percent,
                              unsigned char* error);
    // A^T A of an n x c matrix (row major) into c x c.
    static void NormalMatrix(const double* a, int n, int c, double* out);
    // A^T y into c values.
    static void NormalVector(const double* a, const double* y, int n, int c, double* out);
    void ComputeResiduals(const double* y, int n, int c, const double* coefficients,
                          double* fitted, double* residuals, double* percent);

    double fullScale = 0.0;
    std::vector<double> powerMatrix;   // n x degree: x^1..x^degree per point
    std::vector<double> designMatrix;  // n x (degree + 1): 1, x^1..x^degree per point
};
