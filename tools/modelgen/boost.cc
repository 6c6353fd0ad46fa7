/*
 * Picks, for a set of raw values, the offset and gain by which the learners sort them into 48
 * bins; no values give the defaults.
 */
#include "boost.h"

namespace modelgen {

Binning ChooseBinning(const std::vector<int64_t>& x) {
    std::vector<int64_t> s = x;
    const size_t n = s.size();
    Binning b;
    if (n == 0) return b;
    // With 1000 values these are ranks 10 and 989, so outliers at either end cannot stretch the
    // bins.
    const size_t lo = n / 100, hi = n - 1 - n / 100;
    std::nth_element(s.begin(), s.begin() + long(lo), s.end());
    const int64_t vlo = s[lo];
    std::nth_element(s.begin(), s.begin() + long(hi), s.end());
    int64_t vhi = s[hi];
    if (vhi <= vlo) vhi = vlo + 1;
    // bin = gain * ((x + offset) >> 14) >> 21 spans 0..48 over [lo, hi].
    double g = 48.0 * std::ldexp(1.0, 35) / double(vhi - vlo);
    g = std::max(1.0, std::min(g, 32768.0));
    b.gain = int32_t(g);
    const int64_t off = -vlo;
    b.offset = int32_t(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, off)));
    return b;
}

}  // namespace modelgen
