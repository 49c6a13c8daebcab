#pragma once
// The 32-point DCT of the synthesis filter's matrixing, generic in its element type: a double,
// or a vector of doubles that carries several channels and time slots through it at once.

namespace tn::mpeg {

// 1 / (2 cos((2k+1) pi / 2N)) for the even/odd split of an N-point DCT-II, N = 32 ... 2.
struct DctCosines {
    double c32[16], c16[8], c8[4], c4[2], c2[1];
    DctCosines();
};
const DctCosines& Cosines();

template <int N>
inline const double* CosFor(const DctCosines& t) {
    if constexpr (N == 32) return t.c32;
    if constexpr (N == 16) return t.c16;
    if constexpr (N == 8) return t.c8;
    if constexpr (N == 4) return t.c4;
    return t.c2;
}

// X[m] = sum_k x[k] cos((2k+1) m pi / 2N), by recursive even/odd splitting.
template <int N, typename T>
[[gnu::always_inline]] inline void Dct(const DctCosines& t, const T* x, T* X) {
    if constexpr (N == 1) {
        X[0] = x[0];
    } else {
        constexpr int H = N / 2;
        const double* c = CosFor<N>(t);
        T a[H], b[H], A[H], B[H];
        for (int k = 0; k < H; ++k) {
            a[k] = x[k] + x[N - 1 - k];
            b[k] = (x[k] - x[N - 1 - k]) * c[k];
        }
        Dct<H, T>(t, a, A);
        Dct<H, T>(t, b, B);
        for (int m = 0; m < H - 1; ++m) {
            X[2 * m] = A[m];
            X[2 * m + 1] = B[m] + B[m + 1];
        }
        X[N - 2] = A[H - 1];
        X[N - 1] = B[H - 1];
    }
}

}  // namespace tn::mpeg
