#pragma once
// Fourier transforms of the analysis program.
//
// - ComputeFFT: the transform of a float channel used by the channel
//   post-processing (positive exponent, unscaled, padded to a power of two).
// - ComputeSpectrum: a one-sided power spectrum of a series in blocks of at
//   most 128 points, normalised so that its largest bin is 950.
// - ComputeDFT: a direct discrete Fourier transform (n^2 operations).
// - A library of fast transforms in double precision, all in place:
//     table-based  FftComplex, FftReal, FftDct, FftDst, FftDctI, FftDstI and
//                  their two-dimensional forms;
//     recurrence   the ...Rec forms, which take the cosine and the signed sine
//                  of a base angle instead of tables.
//
// Conventions of the library (x the input, n its length in doubles):
// - Complex arrays are interleaved: element 2k is the real part and element
//   2k+1 the imaginary part of point k. Every length is a power of two >= 2.
// - The sign of `direction` (or of the sine in the ...Rec forms) selects the
//   transform:
//     complex DFT (N = n/2 points)  >= 0: X[k] = sum x[j] e^(+2 pi i jk/N);  < 0: e^(-2 pi i jk/N)
//     real DFT                      >= 0: R[k] = sum x[j] cos(2 pi jk/n), I[k] = sum x[j] sin(2 pi jk/n),
//                                         packed a[0] = R[0], a[1] = R[n/2], a[2k] = R[k], a[2k+1] = I[k];
//                                   < 0: takes a packed array and returns the series times n/2
//     DCT                           >= 0: type III  C[k] = sum x[j] cos(pi j (k+1/2)/n)
//                                   < 0: type II   C[k] = sum x[j] cos(pi (j+1/2) k/n)
//     DST                           >= 0: type III  S[k] = sum_{j=1..n} A[j] sin(pi j (k+1/2)/n),
//                                         A[n] read from element 0, A[j] = x[j] otherwise
//                                   < 0: type II   S[k] = sum x[j] sin(pi (j+1/2) k/n), 0 < k <= n,
//                                         S[n] stored in element 0
//     DCT-I (n+1 points)            C[k] = sum_{j=0..n} x[j] cos(pi jk/n), 0 <= k <= n
//     DST-I                         S[k] = sum_{j=1..n-1} x[j] sin(pi jk/n), element 0 set to 0
//   None of them scales its result.
// - Tables of the table-based forms are owned by the caller and kept between
//   calls: work[0] is the number of twiddle entries in `table`, work[1] the
//   number of cosine entries behind them. Set work[0] = 0 before the first
//   call (and to start over, with a new table): work[1] need not be set.
//   Each transform (re)builds what it needs. Table sizes (doubles):
//   complex DFT n/4; real DFT n/4 + n/4; DCT and DST n/4 + n; DCT-I and DST-I
//   n/8 + n/2; the two-dimensional forms size both parts for the longer of
//   their row and column transforms. work needs at least 2 + sqrt(n) ints.
// - The library checks nothing: lengths and array sizes are the caller's.
// - The ...FB forms are the same transforms as the forms without the suffix;
//   they exist so that callers of either name get identical results.
#include <memory>

// One spectrum computation (filled by ComputeSpectrum; the caller owns it).
struct tagSPECTRUM {
    int blockLength = 0;          // N, a power of two, at most 128
    int blockCount = 0;           // whole blocks of N samples in the series
    int firstOffset = 0;          // index of the first sample used
    float period = 0.0f;          // sample period in seconds
    const float* firstSample = nullptr;  // the caller's series at the first offset (not owned)
    float realSum[128] = {};      // per bin, sum over the blocks of the real parts, / N
    float imagSum[128] = {};      // the same for the imaginary parts
    float power[65] = {};         // one-sided power spectrum, bins 0 .. N/2
    float frequency[65] = {};     // frequency of each power bin in Hz
    float mean = 0.0f;            // mean of the samples used
    float peak = 0.0f;            // largest power value after the normalisation
};

// Transform of `*count` float samples, zero-padded to the smallest power of
// two N >= count: X[k] = sum x[j] e^(+2 pi i jk/N), unscaled. On success re
// and im receive N floats each and *count becomes N. Null pointers or a count
// below 2 do nothing (re and im stay as they were).
void ComputeFFT(const float* samples, unsigned* count, std::unique_ptr<float[]>* re, std::unique_ptr<float[]>* im);

// Power spectrum of `count` samples with a sample period in ms. A period of 0
// does nothing. When every bin is zero (a constant series, fewer than two
// samples) the power stays 0 and the peak is 0: there is nothing to normalise.
void ComputeSpectrum(const float* samples, int count, int period, tagSPECTRUM* record);
void PrepareSpectrumBlocks(tagSPECTRUM* record, const float* samples, int count, int period);
void SumBlockSpectra(tagSPECTRUM* record);
void ComputePowerSpectrum(tagSPECTRUM* record);
float SquaredMagnitude(float re, float im);
// Forward transform of N (power of two, <= 128) mean-removed samples:
// X[k] = sum (x[j] - mean) e^(-2 pi i jk/N). im must be zero on entry.
void FftFloat(const float* input, float* re, float* im, float mean, int n);

// Direct DFT in place: direction 1 forward (negative exponent, unscaled), any
// other the inverse (positive exponent, scaled by 1/n). Result -1 on success;
// 0 for a null array (untouched) or, with both arrays zeroed, for n < 2 or a
// failed allocation.
int ComputeDFT(int direction, unsigned n, double* re, double* im);

// Table-based transforms.
void FftComplex(int n, int direction, double* a, int* work, double* table);
void FftReal(int n, int direction, double* a, int* work, double* table);
void FftDct(int n, int direction, double* a, int* work, double* table);
void FftDst(int n, int direction, double* a, int* work, double* table);
void FftDctI(int n, double* a, double* scratch, int* work, double* table);
void FftDstI(int n, double* a, double* scratch, int* work, double* table);
void FftComplexFB(int n, int direction, double* a, int* work, double* table);
void FftRealFB(int n, int direction, double* a, int* work, double* table);
void FftDctFB(int n, int direction, double* a, int* work, double* table);
void FftDstFB(int n, int direction, double* a, int* work, double* table);
void FftDctIFB(int n, double* a, double* scratch, int* work, double* table);
void FftDstIFB(int n, double* a, double* scratch, int* work, double* table);

// Two-dimensional transforms: the one-dimensional transform of their kind
// along every row (rowLength doubles), then along every column. For the
// complex kind a column holds one complex point per row. The two-dimensional
// real DFT (R + iI = sum x[j1][j2] e^(+2 pi i (j1 k1/rows + j2 k2/m)), m the
// row length) is packed as follows, with 0 < k2 < m/2 and 0 < k1 < rows/2:
//   a[k1][2 k2] = R[k1][k2], a[k1][2 k2 + 1] = I[k1][k2]   (every k1)
//   a[k1][0] = R[k1][0],      a[k1][1] = I[k1][0]
//   a[rows-k1][0] = R[k1][m/2], a[rows-k1][1] = I[k1][m/2]
//   a[0][0] = R[0][0], a[0][1] = R[0][m/2], a[rows/2][0] = R[rows/2][0], a[rows/2][1] = R[rows/2][m/2]
// The negative direction takes that packing and returns the input times
// rows * m / 2.
void Fft2DComplex(int rows, int rowLength, int direction, double** a, int* work, double* table);
void Fft2DReal(int rows, int rowLength, int direction, double** a, int* work, double* table);
void Fft2DDct(int rows, int rowLength, int direction, double** a, double** scratch, int* work, double* table);
void Fft2DDst(int rows, int rowLength, int direction, double** a, double** scratch, int* work, double* table);
void Fft2DComplexCol(int rows, int rowLength, int direction, double** a, double* scratch, int* work, double* table);
void Fft2DRealCol(int rows, int rowLength, int direction, double** a, double* scratch, int* work, double* table);
void Fft2DDctCol(int rows, int rowLength, int direction, double** a, double* scratch, int* work, double* table);
void Fft2DDstCol(int rows, int rowLength, int direction, double** a, double* scratch, int* work, double* table);

// Orthonormal two-dimensional DCT of a fixed block: direction < 0 gives
// C[k1][k2] = (2/M) s(k1) s(k2) sum a[j1][j2] cos(pi (j1+1/2) k1/M) cos(pi (j2+1/2) k2/M),
// s(0) = 1/sqrt(2), s(k) = 1; direction >= 0 the exact inverse.
void Dct8x8(int direction, double** a);
void Dct16x16(int direction, double** a);

// Recurrence forms: (cosine, sine) of the base angle theta, the sign of the
// sine selecting the direction: theta = pi/N for the complex DFT of N points,
// pi/n for the real DFT, DCT-I and DST-I of length n (DCT-I and DST-I take the
// positive sine), pi/(2n) for the DCT and the DST.
void FftComplexRec(int n, double cosine, double sine, double* a);
void FftRealRec(int n, double cosine, double sine, double* a);
void FftDctRec(int n, double cosine, double sine, double* a);
void FftDstRec(int n, double cosine, double sine, double* a);
void FftDctIRec(int n, double cosine, double sine, double* a);
void FftDstIRec(int n, double cosine, double sine, double* a);
void FftBitReverseRec(int n, double* a);       // interleaved complex array of n doubles
void FftBitReverseRealRec(int n, double* a);   // real array of n doubles
