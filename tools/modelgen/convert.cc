#include "convert.h"

#include <cmath>
#include <cstdlib>

namespace modelgen {

namespace {

struct Shape {
    int kind;
    int sign;  // +1 when the cascade's weighted sum is the kind's value, -1 when it is its negative
    HaarRect a, b, d;
};

HaarRect R(const XmlRect& r) { return {r.x, r.y, r.w, r.h}; }

bool Classify(const std::vector<XmlRect>& r, Shape* s) {
    if (r.empty() || r[0].weight != -1.0) return false;
    const XmlRect& A = r[0];
    s->a = R(A);
    if (r.size() == 3) {
        const XmlRect &B = r[1], &D = r[2];
        const int hw = A.w / 2, hh = A.h / 2;
        if (A.w % 2 || A.h % 2 || B.weight != 2 || D.weight != 2) return false;
        if (B.w != hw || B.h != hh || D.w != hw || D.h != hh) return false;
        const bool tl = (B.x == A.x && B.y == A.y && D.x == A.x + hw && D.y == A.y + hh) ||
                        (D.x == A.x && D.y == A.y && B.x == A.x + hw && B.y == A.y + hh);
        const bool tr = (B.x == A.x + hw && B.y == A.y && D.x == A.x && D.y == A.y + hh) ||
                        (D.x == A.x + hw && D.y == A.y && B.x == A.x && B.y == A.y + hh);
        if (!tl && !tr) return false;
        s->kind = 4;
        s->sign = tl ? 1 : -1;
        s->b = {A.x, A.y, hw, hh};
        s->d = {A.x + hw, A.y + hh, hw, hh};
        return true;
    }
    if (r.size() != 2) return false;
    const XmlRect& B = r[1];
    if (B.weight == 2) {
        if (B.h == A.h && B.y == A.y && B.w * 2 == A.w) {
            s->kind = 0;
            s->b = {A.x, A.y, B.w, A.h};
            if (B.x == A.x) s->sign = 1;
            else if (B.x == A.x + B.w) s->sign = -1;
            else return false;
            return true;
        }
        if (B.w == A.w && B.x == A.x && B.h * 2 == A.h) {
            s->kind = 1;
            s->b = {A.x, A.y, A.w, B.h};
            if (B.y == A.y) s->sign = 1;
            else if (B.y == A.y + B.h) s->sign = -1;
            else return false;
            return true;
        }
        return false;
    }
    if (B.weight == 3) {
        if (B.h == A.h && B.y == A.y && B.w * 3 == A.w && B.x == A.x + B.w) {
            s->kind = 2;
            s->sign = 1;
            s->b = R(B);
            return true;
        }
        if (B.w == A.w && B.x == A.x && B.h * 3 == A.h && B.y == A.y + B.h) {
            s->kind = 3;
            s->sign = 1;
            s->b = R(B);
            return true;
        }
    }
    return false;
}

int16_t Lookup(double v) {
    const double q = std::floor(v + 0.5);
    return int16_t(q > 32767 ? 32767 : (q < -32767 ? -32767 : q));
}

}  // namespace

bool ConvertCascade(const XmlCascade& in, HaarModel* out, std::string* error) {
    if (in.width != 20 || in.height != 20) {
        *error = "the window must be 20 x 20";
        return false;
    }
    *out = HaarModel{};
    for (const XmlStage& st : in.stages) {
        HaarStage stage;
        int64_t total = 0;
        for (const XmlStump& w : st.stumps) {
            Shape s{};
            if (!Classify(in.features[size_t(w.feature)], &s)) {
                *error = "feature " + std::to_string(w.feature) + " has no table kind";
                return false;
            }
            HaarFeature f;
            f.kind = s.kind;
            f.a = s.a;
            f.b = s.b;
            f.d = s.d;
            f.gain = kStumpGain;
            f.stump = true;
            // The runtime's X = invStd * v stands for 2^28 * v / (N sigma); the cascade sends
            // sign * v / (N sigma) < threshold to its left value.
            const double t = std::ldexp(w.threshold, 28);
            const int16_t left = Lookup(w.left * kLeafScale), right = Lookup(w.right * kLeafScale);
            int16_t low, high;  // bins below the edge, bins at or above it
            if (s.sign > 0) {
                f.edge = int64_t(std::ceil(t));
                low = left;
                high = right;
            } else {
                f.edge = int64_t(std::floor(-t)) + 1;
                low = right;
                high = left;
            }
            f.bias = StumpBias(f.edge);
            for (int i = 0; i < 48; ++i) f.lut[size_t(i)] = i < kStumpBin ? low : high;
            stage.features.push_back(f);
            total += 0;
        }
        // The cascade passes a stage when its sum reaches the threshold; the runtime when the
        // integer sum exceeds it.
        int64_t thr = int64_t(std::ceil(st.threshold * kLeafScale - 1e-9)) - 1;
        // Tables keep negative stage thresholds: a constant taken from every table of the
        // stage (both halves alike) lowers the threshold by the same amount.
        if (thr >= 0) {
            const int64_t F = int64_t(stage.features.size());
            const int64_t per = (thr + 1 + F - 1) / F + 1;
            for (auto& f : stage.features)
                for (auto& v : f.lut) v = Lookup(double(v) - double(per));
            thr -= per * F;
        }
        stage.threshold = int32_t(thr);
        out->stages.push_back(stage);
        (void)total;
    }
    SortHaarByKind(out);
    return true;
}

}  // namespace modelgen
