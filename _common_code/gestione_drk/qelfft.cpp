// Fourier transforms: the channel FFT, the block power spectrum, the direct
// DFT and the library of fast transforms (see qelfft.h for the definitions).
//
// Every transform of the library is built on one complex core:
// - the real DFT is a complex transform of half the length plus a rotation
//   pass that separates the even and odd halves;
// - the DCT and DST are a complex transform of n points on a reordered input
//   plus a rotation by e^(i pi k / 2n) (the DST through the DCT of a folded
//   input);
// - the DCT-I and DST-I are a real DFT of n points after a folding pass.
// The table-based forms take every cosine and sine from quarter-wave cosine
// tables owned by the caller; the recurrence forms advance their factors by a
// trigonometric recurrence from the base angle they are given.
#include "_common_code/gestione_drk/qelfft.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <new>
#include <utility>
#include <vector>

namespace {

using Complex = std::complex<double>;

Complex At(const double* a, int k) { return Complex(a[2 * k], a[2 * k + 1]); }
void Put(double* a, int k, Complex v)
{
    a[2 * k] = v.real();
    a[2 * k + 1] = v.imag();
}

// ---------------------------------------------------------------- bit reversal

void BitReverseComplex(int points, double* a)
{
    for (int i = 1, j = 0; i < points; ++i) {
        int bit = points >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j) {
            std::swap(a[2 * i], a[2 * j]);
            std::swap(a[2 * i + 1], a[2 * j + 1]);
        }
    }
}

void BitReverseReal(int n, double* a)
{
    for (int i = 1, j = 0; i < n; ++i) {
        int bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
}

// ---------------------------------------------------------------- tables

// A quarter-wave cosine table: c[j] = cos(pi j / 2K), j < K. It yields the
// cosine and sine of every multiple of pi / 2K by quadrant symmetry.
struct QuarterWave {
    const double* c = nullptr;
    int k = 0;

    // cos and sin of index * pi / (2 * unit); unit divides k (both powers of two).
    void CosSin(int unit, long long index, double& cs, double& sn) const
    {
        if (unit <= 0 || k <= 0) {
            cs = 1.0;
            sn = 0.0;
            return;
        }
        const long long full = 4LL * k;
        long long t = (index * (k / unit)) % full;
        if (t < 0)
            t += full;
        const long long quadrant = t / k;
        const long long r = t % k;
        const double c0 = c[r];
        const double s0 = r == 0 ? 0.0 : c[k - r];
        switch (quadrant) {
        case 0: cs = c0; sn = s0; break;
        case 1: cs = -s0; sn = c0; break;
        case 2: cs = -c0; sn = -s0; break;
        default: cs = s0; sn = -c0; break;
        }
    }
};

void BuildQuarterWave(double* c, int k)
{
    const double halfPi = 2.0 * std::atan(1.0);
    for (int j = 0; j < k; ++j)
        c[j] = std::cos(halfPi * j / k);
}

// Makes sure the caller's tables hold at least `twiddles` and `cosines`
// entries; work[0] and work[1] say what they hold. Each transform asks for
// no more than the sizes documented in the header, so a table sized for the
// longest transform it serves is rebuilt at most when a longer one comes.
// The caller starts (or starts over) by setting only work[0] to 0: work[1]
// may then hold anything, so with work[0] at 0 nothing is taken as built,
// also for the short lengths that need no twiddle entry at all.
void EnsureTables(int twiddles, int cosines, int* work, double* table)
{
    if (work[0] <= 0 || work[0] < twiddles) {
        BuildQuarterWave(table, twiddles);
        work[0] = twiddles;
        work[1] = 0;  // the cosine part sits behind the twiddles: build it again
    }
    if (work[1] < cosines) {
        BuildQuarterWave(table + work[0], cosines);
        work[1] = cosines;
    }
}

QuarterWave Twiddles(const int* work, const double* table) { return QuarterWave{table, work[0]}; }
QuarterWave Cosines(const int* work, const double* table) { return QuarterWave{table + work[0], work[1]}; }

// ---------------------------------------------------------------- complex cores

// X[k] = sum x[j] e^(sign 2 pi i jk / points), natural order in and out.
void CoreComplexTable(int points, int sign, double* a, const QuarterWave& tw)
{
    if (points < 2)
        return;
    BitReverseComplex(points, a);
    const int unit = points / 4;  // angles 2 pi k / L are multiples of pi / (2 unit)
    for (int length = 2; length <= points; length <<= 1) {
        const int half = length / 2;
        const long long stride = points / length;
        for (int k = 0; k < half; ++k) {
            double cs = 1.0;
            double sn = 0.0;
            if (k != 0)
                tw.CosSin(unit, k * stride, cs, sn);
            const Complex w(cs, sign * sn);
            for (int start = 0; start < points; start += length) {
                const Complex u = At(a, start + k);
                const Complex v = At(a, start + k + half) * w;
                Put(a, start + k, u + v);
                Put(a, start + k + half, u - v);
            }
        }
    }
}

// ---------------------------------------------------------------- building blocks shared by both forms
//
// Core(points, sign, data): complex DFT of `points` points, natural order.
// Twiddle generators return e^(i phi k) for k = 1, 2, ... in turn (phi > 0).

// Real DFT of n reals from the complex DFT of n/2 points.
template <typename Core, typename Next>
void RealForward(int n, double* a, Core core, Next next)
{
    const int points = n / 2;
    core(points, +1, a);
    const double e0 = a[0];
    const double o0 = a[1];
    a[0] = e0 + o0;
    a[1] = e0 - o0;
    for (int k = 1; k <= points / 2; ++k) {
        const Complex w = next();  // e^(+2 pi i k / n)
        const int m = points - k;
        const Complex zk = At(a, k);
        const Complex zm = At(a, m);
        const Complex even = (zk + std::conj(zm)) * 0.5;
        const Complex odd = (zk - std::conj(zm)) * Complex(0.0, -0.5);
        Put(a, k, even + w * odd);
        if (m != k)
            Put(a, m, std::conj(even - w * odd));
    }
}

// Inverse of RealForward up to the factor n/2.
template <typename Core, typename Next>
void RealInverse(int n, double* a, Core core, Next next)
{
    const int points = n / 2;
    const double r0 = a[0];
    const double rh = a[1];
    a[0] = (r0 + rh) * 0.5;
    a[1] = (r0 - rh) * 0.5;
    for (int k = 1; k <= points / 2; ++k) {
        const Complex w = next();
        const int m = points - k;
        const Complex xk = At(a, k);
        const Complex xm = At(a, m);
        const Complex even = (xk + std::conj(xm)) * 0.5;
        const Complex odd = (xk - std::conj(xm)) * std::conj(w) * 0.5;
        const Complex i(0.0, 1.0);
        Put(a, k, even + i * odd);
        if (m != k)
            Put(a, m, std::conj(even) + i * std::conj(odd));
    }
    core(points, -1, a);
}

// DCT type II of n reals through a complex DFT of n points (freshly allocated).
template <typename Core, typename Next>
void DctTypeII(int n, double* a, Core core, Next next)
{
    std::vector<double> v(2 * static_cast<std::size_t>(n), 0.0);
    for (int j = 0; j < n / 2; ++j) {
        v[2 * static_cast<std::size_t>(j)] = a[2 * j];
        v[2 * static_cast<std::size_t>(n - 1 - j)] = a[2 * j + 1];
    }
    if (n == 1)
        v[0] = a[0];
    core(n, -1, v.data());
    a[0] = v[0];
    for (int k = 1; k < n; ++k) {
        const Complex w = next();  // e^(+i pi k / 2n)
        a[k] = v[2 * static_cast<std::size_t>(k)] * w.real() + v[2 * static_cast<std::size_t>(k) + 1] * w.imag();
    }
}

// DCT type III: the unscaled inverse of type II gives 2 C - x[0].
template <typename Core, typename Next>
void DctTypeIII(int n, double* a, Core core, Next next)
{
    std::vector<double> v(2 * static_cast<std::size_t>(n), 0.0);
    const double x0 = a[0];
    v[0] = a[0];
    v[1] = 0.0;
    for (int k = 1; k < n; ++k) {
        const Complex w = next();
        const Complex value = w * Complex(a[k], -a[n - k]);
        v[2 * static_cast<std::size_t>(k)] = value.real();
        v[2 * static_cast<std::size_t>(k) + 1] = value.imag();
    }
    core(n, +1, v.data());
    for (int m = 0; m < n / 2; ++m) {
        a[2 * m] = (v[2 * static_cast<std::size_t>(m)] + x0) * 0.5;
        a[2 * m + 1] = (v[2 * static_cast<std::size_t>(n - 1 - m)] + x0) * 0.5;
    }
    if (n == 1)
        a[0] = x0;
}

// DST type II: S[k] = DCT-II((-1)^j x)[n - k].
template <typename Dct2>
void DstTypeII(int n, double* a, Dct2 dct2)
{
    for (int j = 1; j < n; j += 2)
        a[j] = -a[j];
    dct2(a);
    std::reverse(a + 1, a + n);  // element k takes y[n - k]; element 0 keeps y[0] = S[n]
}

// DST type III: S[k] = (-1)^k DCT-III(B)[k], B[0] = x[0] (A[n]), B[j] = x[n - j].
template <typename Dct3>
void DstTypeIII(int n, double* a, Dct3 dct3)
{
    std::reverse(a + 1, a + n);
    dct3(a);
    for (int k = 1; k < n; k += 2)
        a[k] = -a[k];
}

// DCT-I of n+1 points through a real DFT of n points. SinAt(j) = sin(pi j / n).
template <typename RealDft, typename SinCos>
void DctOne(int n, double* a, RealDft realDft, SinCos sinCos)
{
    const double x0 = a[0];
    const double xn = a[n];
    double sum = 0.5 * (a[0] - a[n]);
    a[0] = 0.5 * (a[0] + a[n]);
    for (int j = 1; j < n / 2; ++j) {
        double cs = 0.0;
        double sn = 0.0;
        sinCos(j, cs, sn);
        const double y1 = 0.5 * (a[j] + a[n - j]);
        const double y2 = a[j] - a[n - j];
        a[j] = y1 - sn * y2;
        a[n - j] = y1 + sn * y2;
        sum += cs * y2;
    }
    realDft(a);
    a[n] = a[1];
    a[1] = sum;
    for (int j = 3; j < n; j += 2) {
        sum += a[j];
        a[j] = sum;
    }
    // The folding gives the form with halved end points; add the halves back.
    for (int k = 0; k <= n; ++k)
        a[k] += 0.5 * (x0 + ((k & 1) ? -xn : xn));
}

// DST-I through a real DFT of n points.
template <typename RealDft, typename SinCos>
void DstOne(int n, double* a, RealDft realDft, SinCos sinCos)
{
    a[0] = 0.0;
    for (int j = 1; j <= n / 2; ++j) {
        double cs = 0.0;
        double sn = 0.0;
        sinCos(j, cs, sn);
        const double y1 = sn * (a[j] + a[n - j]);
        const double y2 = 0.5 * (a[j] - a[n - j]);
        a[j] = y1 + y2;
        a[n - j] = y1 - y2;
    }
    realDft(a);
    a[0] *= 0.5;
    a[1] = 0.0;
    double sum = 0.0;
    for (int j = 0; j < n - 1; j += 2) {
        sum += a[j];
        a[j] = a[j + 1];
        a[j + 1] = sum;
    }
}

// ---------------------------------------------------------------- table-based helpers

auto TableCore(const int* work, const double* table)
{
    const QuarterWave tw = Twiddles(work, table);
    return [tw](int points, int sign, double* z) { CoreComplexTable(points, sign, z, tw); };
}

// Generator of e^(i k pi / (2 unit)) for k = 1, 2, ... from the cosine table.
auto TableSteps(const int* work, const double* table, int unit)
{
    const QuarterWave c = Cosines(work, table);
    return [c, unit, k = 0LL]() mutable {
        double cs = 1.0;
        double sn = 0.0;
        c.CosSin(unit, ++k, cs, sn);
        return Complex(cs, sn);
    };
}

void RealTable(int n, int direction, double* a, int* work, double* table)
{
    EnsureTables(n / 8, n / 4, work, table);
    if (direction >= 0)
        RealForward(n, a, TableCore(work, table), TableSteps(work, table, n / 4));
    else
        RealInverse(n, a, TableCore(work, table), TableSteps(work, table, n / 4));
}

void DctTable(int n, int direction, double* a, int* work, double* table)
{
    EnsureTables(n / 4, n, work, table);
    if (direction >= 0)
        DctTypeIII(n, a, TableCore(work, table), TableSteps(work, table, n));
    else
        DctTypeII(n, a, TableCore(work, table), TableSteps(work, table, n));
}

// ---------------------------------------------------------------- recurrence helpers

// (cos, sin) of twice the angle.
void Double(double& cs, double& sn)
{
    const double c2 = 1.0 - 2.0 * sn * sn;
    const double s2 = 2.0 * cs * sn;
    cs = c2;
    sn = s2;
}

// Generator of e^(i k theta) for k = 1, 2, ... from (cos theta, sin theta).
auto RecurrenceSteps(double cs, double sn)
{
    // w(k+1) = w(k) - w(k) (alpha - i beta), alpha = 1 - cos = 2 sin^2(theta/2)
    const double alpha = 1.0 - cs;
    const double beta = sn;
    return [alpha, beta, w = Complex(1.0, 0.0)]() mutable {
        w = Complex(w.real() - (alpha * w.real() + beta * w.imag()), w.imag() - (alpha * w.imag() - beta * w.real()));
        return w;
    };
}

// Complex core of the recurrence form for `points` points with base angle
// pi / points given as (cs, |sn|).
auto RecurrenceCore(double cs, double sn)
{
    return [cs, sn](int points, int sign, double* z) { FftComplexRec(2 * points, cs, sign * std::fabs(sn), z); };
}

// Generic two-dimensional passes: rows, then columns through `column`.
template <typename RowFn, typename ColFn>
void RowsThenColumns(int rows, int rowLength, int columnWidth, double** a, double* column, RowFn rowFn, ColFn colFn)
{
    for (int r = 0; r < rows; ++r)
        rowFn(a[r]);
    for (int c = 0; c < rowLength; c += columnWidth) {
        for (int r = 0; r < rows; ++r)
            for (int w = 0; w < columnWidth; ++w)
                column[r * columnWidth + w] = a[r][c + w];
        colFn(column);
        for (int r = 0; r < rows; ++r)
            for (int w = 0; w < columnWidth; ++w)
                a[r][c + w] = column[r * columnWidth + w];
    }
}

void Complex2D(int rows, int rowLength, int direction, double** a, double* column, int* work, double* table)
{
    RowsThenColumns(
        rows, rowLength, 2, a, column, [&](double* row) { FftComplex(rowLength, direction, row, work, table); },
        [&](double* col) { FftComplex(2 * rows, direction, col, work, table); });
}

// Two-dimensional real DFT; column holds 2 * rows doubles.
void Real2D(int rows, int rowLength, int direction, double** a, double* column, int* work, double* table)
{
    auto gather = [&](int c) {
        for (int r = 0; r < rows; ++r) {
            column[2 * r] = a[r][c];
            column[2 * r + 1] = a[r][c + 1];
        }
    };
    auto scatter = [&](int c) {
        for (int r = 0; r < rows; ++r) {
            a[r][c] = column[2 * r];
            a[r][c + 1] = column[2 * r + 1];
        }
    };
    const int half = rows / 2;
    if (direction >= 0) {
        for (int r = 0; r < rows; ++r)
            FftReal(rowLength, 1, a[r], work, table);
        for (int c = 0; c < rowLength; c += 2) {
            gather(c);
            FftComplex(2 * rows, 1, column, work, table);
            if (c == 0) {
                // Column 0 carries two real sequences (bins 0 and m/2 of the
                // rows) as one complex one: separate their transforms.
                const Complex z0 = At(column, 0);
                for (int k = 1; k < half; ++k) {
                    const Complex zk = At(column, k);
                    const Complex zm = At(column, rows - k);
                    const Complex f0 = (zk + std::conj(zm)) * 0.5;
                    const Complex fh = (zk - std::conj(zm)) * Complex(0.0, -0.5);
                    a[k][0] = f0.real();
                    a[k][1] = f0.imag();
                    a[rows - k][0] = fh.real();
                    a[rows - k][1] = fh.imag();
                }
                const Complex zh = At(column, half);
                a[0][0] = z0.real();
                a[0][1] = z0.imag();
                a[half][0] = zh.real();
                a[half][1] = zh.imag();
            } else {
                scatter(c);
            }
        }
    } else {
        for (int c = 0; c < rowLength; c += 2) {
            if (c == 0) {
                Put(column, 0, Complex(a[0][0], a[0][1]));
                Put(column, half, Complex(a[half][0], a[half][1]));
                const Complex i(0.0, 1.0);
                for (int k = 1; k < half; ++k) {
                    const Complex f0(a[k][0], a[k][1]);
                    const Complex fh(a[rows - k][0], a[rows - k][1]);
                    Put(column, k, f0 + i * fh);
                    Put(column, rows - k, std::conj(f0) + i * std::conj(fh));
                }
            } else {
                gather(c);
            }
            FftComplex(2 * rows, -1, column, work, table);
            scatter(c);
        }
        for (int r = 0; r < rows; ++r)
            FftReal(rowLength, -1, a[r], work, table);
    }
}

// Orthonormal DCT of an M x M block through its basis matrix.
template <int M>
void DctBlock(int direction, double** a)
{
    static const auto basis = [] {
        std::vector<double> t(M * M);
        const double pi = 4.0 * std::atan(1.0);
        for (int k = 0; k < M; ++k)
            for (int j = 0; j < M; ++j)
                t[k * M + j] = std::sqrt(2.0 / M) * (k == 0 ? std::sqrt(0.5) : 1.0) * std::cos(pi * (j + 0.5) * k / M);
        return t;
    }();
    double line[M];
    // Columns across the rows, then every row: out = T v (forward) or T' v (inverse).
    auto transform = [&](auto get, auto set) {
        for (int k = 0; k < M; ++k) {
            double s = 0.0;
            for (int j = 0; j < M; ++j)
                s += (direction < 0 ? basis[k * M + j] : basis[j * M + k]) * get(j);
            line[k] = s;
        }
        for (int k = 0; k < M; ++k)
            set(k, line[k]);
    };
    for (int c = 0; c < M; ++c)
        transform([&](int j) { return a[j][c]; }, [&](int k, double v) { a[k][c] = v; });
    for (int r = 0; r < M; ++r)
        transform([&](int j) { return a[r][j]; }, [&](int k, double v) { a[r][k] = v; });
}

}  // namespace

// ================================================================ channel FFT

void ComputeFFT(const float* samples, unsigned* count, std::unique_ptr<float[]>* re, std::unique_ptr<float[]>* im)
{
    if (!samples || !count || !re || !im || *count < 2)
        return;
    // Beyond this the padded work array could not be addressed by the core.
    constexpr unsigned kLargest = 1u << 28;
    if (*count > kLargest)
        return;
    unsigned n = 2;
    while (n < *count)
        n *= 2;
    try {
        std::vector<double> work(2 * static_cast<std::size_t>(n), 0.0);
        for (unsigned i = 0; i < *count; ++i)
            work[2 * static_cast<std::size_t>(i)] = samples[i];
        const double theta = static_cast<double>(3.1415927f) / n;
        FftComplexRec(static_cast<int>(2 * n), std::cos(theta), std::sin(theta), work.data());
        std::unique_ptr<float[]> outRe(new float[n]());
        std::unique_ptr<float[]> outIm(new float[n]());
        for (unsigned k = 0; k < n; ++k) {
            outRe[k] = static_cast<float>(work[2 * static_cast<std::size_t>(k)]);
            outIm[k] = static_cast<float>(work[2 * static_cast<std::size_t>(k) + 1]);
        }
        *re = std::move(outRe);
        *im = std::move(outIm);
        *count = n;
    } catch (const std::bad_alloc&) {
        // Nothing handed out: the caller sees its result pointers unchanged.
    }
}

// ================================================================ block spectrum

float SquaredMagnitude(float re, float im) { return re * re + im * im; }

void FftFloat(const float* input, float* re, float* im, float mean, int n)
{
    if (!input || !re || !im || n < 1 || n > 128)
        return;
    float tableCos[128];
    float tableSin[128];
    for (int j = 0; j < n; ++j) {
        const float angle = static_cast<float>(j) * 6.2831855f / static_cast<float>(n);
        tableCos[j] = std::cos(angle);
        tableSin[j] = -std::sin(angle);
    }
    for (int i = 0; i < n; ++i)
        re[i] = input[i] - mean;
    for (int i = 1, j = 0; i < n; ++i) {
        int bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
    for (int d = 1; d < n; d *= 2) {
        for (int k = 0; k < d; ++k) {
            const int t = k * n / (2 * d);
            const float wr = tableCos[t];
            const float wi = tableSin[t];  // W = cos - i sin: the forward transform
            for (int p = k; p + d < n; p += 2 * d) {
                float tr = re[p + d];
                float ti = im[p + d];
                if (k != 0) {
                    const float xr = tr;
                    tr = xr * wr - ti * wi;
                    ti = xr * wi + ti * wr;
                }
                re[p + d] = re[p] - tr;
                im[p + d] = im[p] - ti;
                re[p] += tr;
                im[p] += ti;
            }
        }
    }
}

void PrepareSpectrumBlocks(tagSPECTRUM* record, const float* samples, int count, int period)
{
    record->period = static_cast<float>(period) / 1000.0f;
    int n = 128;
    while (count < n && n > 2)
        n /= 2;
    const int usable = std::max(count, 0);
    record->blockLength = n;
    record->blockCount = usable / n;
    const int used = record->blockCount * n;
    record->firstOffset = (usable - used) / 2;
    record->firstSample = samples ? samples + record->firstOffset : nullptr;
    double sum = 0.0;
    for (int i = 0; i < used; ++i)
        sum += record->firstSample[i];
    record->mean = used > 0 ? static_cast<float>(sum / used) : 0.0f;
}

void SumBlockSpectra(tagSPECTRUM* record)
{
    const int n = record->blockLength;
    for (int b = 0; b < record->blockCount; ++b) {
        float re[128] = {};
        float im[128] = {};
        FftFloat(record->firstSample + static_cast<std::ptrdiff_t>(b) * n, re, im, record->mean, n);
        for (int k = 0; k < n; ++k) {
            record->realSum[k] += re[k];
            record->imagSum[k] += im[k];
        }
    }
    for (int k = 0; k < n; ++k) {
        record->realSum[k] /= static_cast<float>(n);
        record->imagSum[k] /= static_cast<float>(n);
    }
}

void ComputePowerSpectrum(tagSPECTRUM* record)
{
    const int n = record->blockLength;
    const int half = n / 2;
    const float f = 1.0f / static_cast<float>(n * n);
    auto bin = [&](int k) { return SquaredMagnitude(record->realSum[k], record->imagSum[k]); };
    record->power[0] = bin(0) * f;
    for (int k = 1; k < half; ++k)
        record->power[k] = (bin(k) + bin(n - k)) * f;
    record->power[half] = bin(half) * f;
    for (int k = 0; k <= half; ++k)
        record->frequency[k] = static_cast<float>(k) / (static_cast<float>(n) * record->period);
    float peak = 0.0f;
    for (int k = 0; k <= half; ++k)
        peak = std::max(peak, record->power[k]);
    if (peak > 0.0f) {
        // Normalise so that the largest bin reads 950; an all-zero spectrum
        // has no peak to divide by and stays zero.
        for (int k = 0; k <= half; ++k)
            record->power[k] *= 950.0f / peak;
        peak = 0.0f;
        for (int k = 0; k <= half; ++k)
            peak = std::max(peak, record->power[k]);
    }
    record->peak = peak;
}

void ComputeSpectrum(const float* samples, int count, int period, tagSPECTRUM* record)
{
    if (!record || period == 0)
        return;
    PrepareSpectrumBlocks(record, samples, samples ? count : 0, period);
    std::fill(std::begin(record->realSum), std::end(record->realSum), 0.0f);
    std::fill(std::begin(record->imagSum), std::end(record->imagSum), 0.0f);
    std::fill(std::begin(record->power), std::end(record->power), 0.0f);
    std::fill(std::begin(record->frequency), std::end(record->frequency), 0.0f);
    SumBlockSpectra(record);
    ComputePowerSpectrum(record);
}

// ================================================================ direct DFT

int ComputeDFT(int direction, unsigned n, double* re, double* im)
{
    if (!re || !im)
        return 0;
    auto clear = [&] {
        std::fill(re, re + n, 0.0);
        std::fill(im, im + n, 0.0);
    };
    if (n < 2) {
        clear();
        return 0;
    }
    std::vector<double> sumRe;
    std::vector<double> sumIm;
    try {
        sumRe.assign(n, 0.0);
        sumIm.assign(n, 0.0);
    } catch (const std::bad_alloc&) {
        clear();
        return 0;
    }
    const double pi = 3.141592654;
    for (unsigned i = 0; i < n; ++i) {
        const double angle = -static_cast<double>(direction) * 2.0 * pi * i / n;
        double sr = 0.0;
        double si = 0.0;
        for (unsigned j = 0; j < n; ++j) {
            const double c = std::cos(j * angle);
            const double s = std::sin(j * angle);
            double tr = re[j] * c - im[j] * s;
            double ti = re[j] * s + im[j] * c;
            if (direction != 1) {
                tr /= n;
                ti /= n;
            }
            sr += tr;
            si += ti;
        }
        sumRe[i] = sr;
        sumIm[i] = si;
    }
    std::copy(sumRe.begin(), sumRe.end(), re);
    std::copy(sumIm.begin(), sumIm.end(), im);
    return -1;
}

// ================================================================ table-based transforms

void FftComplex(int n, int direction, double* a, int* work, double* table)
{
    EnsureTables(n / 8, 0, work, table);
    CoreComplexTable(n / 2, direction >= 0 ? 1 : -1, a, Twiddles(work, table));
}

void FftReal(int n, int direction, double* a, int* work, double* table) { RealTable(n, direction, a, work, table); }

void FftDct(int n, int direction, double* a, int* work, double* table) { DctTable(n, direction, a, work, table); }

void FftDst(int n, int direction, double* a, int* work, double* table)
{
    auto dct = [&](double* x) { DctTable(n, direction, x, work, table); };
    if (direction >= 0)
        DstTypeIII(n, a, dct);
    else
        DstTypeII(n, a, dct);
}

void FftDctI(int n, double* a, double* /*scratch*/, int* work, double* table)
{
    EnsureTables(n / 8, n / 2, work, table);
    const QuarterWave c = Cosines(work, table);
    DctOne(
        n, a, [&](double* x) { RealTable(n, 1, x, work, table); },
        [&](int j, double& cs, double& sn) { c.CosSin(n / 2, j, cs, sn); });
}

void FftDstI(int n, double* a, double* /*scratch*/, int* work, double* table)
{
    EnsureTables(n / 8, n / 2, work, table);
    const QuarterWave c = Cosines(work, table);
    DstOne(
        n, a, [&](double* x) { RealTable(n, 1, x, work, table); },
        [&](int j, double& cs, double& sn) { c.CosSin(n / 2, j, cs, sn); });
}

void FftComplexFB(int n, int direction, double* a, int* work, double* table) { FftComplex(n, direction, a, work, table); }
void FftRealFB(int n, int direction, double* a, int* work, double* table) { FftReal(n, direction, a, work, table); }
void FftDctFB(int n, int direction, double* a, int* work, double* table) { FftDct(n, direction, a, work, table); }
void FftDstFB(int n, int direction, double* a, int* work, double* table) { FftDst(n, direction, a, work, table); }
void FftDctIFB(int n, double* a, double* scratch, int* work, double* table) { FftDctI(n, a, scratch, work, table); }
void FftDstIFB(int n, double* a, double* scratch, int* work, double* table) { FftDstI(n, a, scratch, work, table); }

// ================================================================ two-dimensional transforms

void Fft2DComplex(int rows, int rowLength, int direction, double** a, int* work, double* table)
{
    std::vector<double> column(2 * static_cast<std::size_t>(rows));
    Complex2D(rows, rowLength, direction, a, column.data(), work, table);
}

void Fft2DReal(int rows, int rowLength, int direction, double** a, int* work, double* table)
{
    std::vector<double> column(2 * static_cast<std::size_t>(rows));
    Real2D(rows, rowLength, direction, a, column.data(), work, table);
}

void Fft2DDct(int rows, int rowLength, int direction, double** a, double** /*scratch*/, int* work, double* table)
{
    std::vector<double> column(static_cast<std::size_t>(rows));
    Fft2DDctCol(rows, rowLength, direction, a, column.data(), work, table);
}

void Fft2DDst(int rows, int rowLength, int direction, double** a, double** /*scratch*/, int* work, double* table)
{
    std::vector<double> column(static_cast<std::size_t>(rows));
    Fft2DDstCol(rows, rowLength, direction, a, column.data(), work, table);
}

void Fft2DComplexCol(int rows, int rowLength, int direction, double** a, double* scratch, int* work, double* table)
{
    Complex2D(rows, rowLength, direction, a, scratch, work, table);
}

void Fft2DRealCol(int rows, int rowLength, int direction, double** a, double* scratch, int* work, double* table)
{
    Real2D(rows, rowLength, direction, a, scratch, work, table);
}

void Fft2DDctCol(int rows, int rowLength, int direction, double** a, double* scratch, int* work, double* table)
{
    RowsThenColumns(
        rows, rowLength, 1, a, scratch, [&](double* row) { FftDct(rowLength, direction, row, work, table); },
        [&](double* col) { FftDct(rows, direction, col, work, table); });
}

void Fft2DDstCol(int rows, int rowLength, int direction, double** a, double* scratch, int* work, double* table)
{
    RowsThenColumns(
        rows, rowLength, 1, a, scratch, [&](double* row) { FftDst(rowLength, direction, row, work, table); },
        [&](double* col) { FftDst(rows, direction, col, work, table); });
}

void Dct8x8(int direction, double** a) { DctBlock<8>(direction, a); }
void Dct16x16(int direction, double** a) { DctBlock<16>(direction, a); }

// ================================================================ recurrence forms

void FftBitReverseRec(int n, double* a) { BitReverseComplex(n / 2, a); }
void FftBitReverseRealRec(int n, double* a) { BitReverseReal(n, a); }

void FftComplexRec(int n, double cosine, double sine, double* a)
{
    const int points = n / 2;
    double bc = cosine;  // base angle pi / length
    double bs = sine;
    for (int length = points; length >= 2; length >>= 1) {
        Double(bc, bs);  // twiddle step 2 pi / length, also the next base angle
        const int half = length / 2;
        const double alpha = 1.0 - bc;
        const double beta = bs;
        double wr = 1.0;
        double wi = 0.0;
        for (int k = 0; k < half; ++k) {
            for (int start = 0; start < points; start += length) {
                const int p = 2 * (start + k);
                const int q = 2 * (start + k + half);
                const double ur = a[p] - a[q];
                const double ui = a[p + 1] - a[q + 1];
                a[p] += a[q];
                a[p + 1] += a[q + 1];
                a[q] = ur * wr - ui * wi;
                a[q + 1] = ur * wi + ui * wr;
            }
            const double t = wr;
            wr -= alpha * wr + beta * wi;
            wi -= alpha * wi - beta * t;
        }
    }
    if (n > 4)
        FftBitReverseRec(n, a);
}

void FftRealRec(int n, double cosine, double sine, double* a)
{
    double cs = cosine;
    double sn = sine;
    Double(cs, sn);  // 2 pi / n: base of the half-length core and step of the rotation
    if (sine >= 0)
        RealForward(n, a, RecurrenceCore(cs, sn), RecurrenceSteps(cs, std::fabs(sn)));
    else
        RealInverse(n, a, RecurrenceCore(cs, sn), RecurrenceSteps(cs, std::fabs(sn)));
}

void FftDctRec(int n, double cosine, double sine, double* a)
{
    double cs = cosine;
    double sn = sine;
    Double(cs, sn);  // pi / n: base of the n-point core
    if (sine >= 0)
        DctTypeIII(n, a, RecurrenceCore(cs, sn), RecurrenceSteps(cosine, std::fabs(sine)));
    else
        DctTypeII(n, a, RecurrenceCore(cs, sn), RecurrenceSteps(cosine, std::fabs(sine)));
}

void FftDstRec(int n, double cosine, double sine, double* a)
{
    auto dct = [&](double* x) { FftDctRec(n, cosine, sine, x); };
    if (sine >= 0)
        DstTypeIII(n, a, dct);
    else
        DstTypeII(n, a, dct);
}

namespace {

// (cos, sin) of j theta for j = 1, 2, ... in turn.
auto SequentialSinCos(double cosine, double sine)
{
    return [next = RecurrenceSteps(cosine, sine)](int, double& cs, double& sn) mutable {
        const Complex w = next();
        cs = w.real();
        sn = w.imag();
    };
}

}  // namespace

void FftDctIRec(int n, double cosine, double sine, double* a)
{
    DctOne(
        n, a, [&](double* x) { FftRealRec(n, cosine, std::fabs(sine), x); }, SequentialSinCos(cosine, std::fabs(sine)));
}

void FftDstIRec(int n, double cosine, double sine, double* a)
{
    DstOne(
        n, a, [&](double* x) { FftRealRec(n, cosine, std::fabs(sine), x); }, SequentialSinCos(cosine, std::fabs(sine)));
}
