// Real AdaBoost with 48-bin lookup-table learners, the learner of every cascade table here
// (the face detector's sparse and LUT Haar tables, and the classifiers' cascades). A
// learner's bin is the runtime's own: t = (offset + d * v) >> 14, bin = (gain t + 2^20) >> 21
// clamped to 0..47, with v the feature's raw value and d the window's inverse deviation.
#ifndef TAZENDO_TOOLS_MODELGEN_BOOST_H
#define TAZENDO_TOOLS_MODELGEN_BOOST_H

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "facedetect/cascade.h"
#include "tables.h"

namespace modelgen {

constexpr double kLutScale = 4096.0;  // lookup steps per unit of the learner's output
constexpr double kMaxOutput = 7.0;

struct StageGoal {
    int minFeatures = 3;
    int maxFeatures = 60;
    double minRecall = 0.995;  // of the stage's positives
    double maxFalsePositive = 0.5;
    int candidatesPerRound = 800;
    int threads = 6;
};

struct Binning {
    int32_t offset = 0, gain = 1;
};

// Offset and gain that spread the middle 98% of the values d * v over the 48 bins.
Binning ChooseBinning(const std::vector<int64_t>& x);

// One trained learner: the feature, its binning and its table.
template <class Feature>
struct Weak {
    Feature feature;
    Binning bin;
    Lut lut;
};

// Trains one stage on labelled samples (+1 positive, -1 negative). value(f, i) is the raw
// feature value of sample i, norm[i] its inverse deviation; random(rng) draws a candidate.
template <class Feature>
struct StageTrainer {
    std::function<int32_t(const Feature&, int)> value;
    std::function<Feature(std::mt19937_64&)> random;
    // Optional: the neighbours of a feature. When given, the best few candidates of every
    // round are improved by a local search over their neighbours.
    std::function<std::vector<Feature>(const Feature&, std::mt19937_64&)> neighbours;
    std::vector<int8_t> labels;
    std::vector<uint32_t> norm;
    // Another table format's bin and binning choice (empty: the detector's LUT bin).
    std::function<int(const Binning&, uint32_t, int32_t)> bin;
    std::function<Binning(const std::vector<int64_t>&)> choose;
    int Bin(const Binning& b, uint32_t nrm, int32_t v) const {
        return bin ? bin(b, nrm, v) : tzfd::LutBin(b.offset, b.gain, nrm, v);
    }

    // The Real AdaBoost loss (sum of sqrt(W+ W-) over the bins) and the binning of each
    // candidate, split over threads; each candidate's result has its own slot.
    void Score(const std::vector<Feature>& cands, const std::vector<double>& w, int threads,
               std::vector<double>* z, std::vector<Binning>* bins) const {
        const int n = int(labels.size());
        z->assign(cands.size(), 1e300);
        bins->assign(cands.size(), Binning{});
        std::atomic<int> next{0};
        auto work = [&]() {
            std::vector<int64_t> x(static_cast<size_t>(n));
            std::vector<int32_t> v(static_cast<size_t>(n));
            for (int c; (c = next++) < int(cands.size());) {
                for (int i = 0; i < n; ++i) {
                    v[size_t(i)] = value(cands[size_t(c)], i);
                    x[size_t(i)] = int64_t(norm[size_t(i)]) * v[size_t(i)];
                }
                const Binning b = choose ? choose(x) : ChooseBinning(x);
                double wp[48] = {0}, wn[48] = {0};
                for (int i = 0; i < n; ++i) {
                    const int k = Bin(b, norm[size_t(i)], v[size_t(i)]);
                    (labels[size_t(i)] > 0 ? wp : wn)[k] += w[size_t(i)];
                }
                double zz = 0;
                for (int k = 0; k < 48; ++k) zz += std::sqrt(wp[k] * wn[k]);
                (*z)[size_t(c)] = zz;
                (*bins)[size_t(c)] = b;
            }
        };
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t) pool.emplace_back(work);
        for (auto& t : pool) t.join();
    }

    // Local search from the best few candidates: their neighbours are scored, and the best
    // few of all seen so far are searched again, a fixed number of times.
    void Refine(const std::vector<double>& w, int threads, std::mt19937_64& rng, std::vector<Feature>* cands,
                std::vector<double>* z, std::vector<Binning>* bins, size_t* best) const {
        constexpr size_t kKeep = 4;
        constexpr int kPasses = 3;
        std::vector<bool> searched(cands->size(), false);
        for (int pass = 0; pass < kPasses; ++pass) {
            std::vector<size_t> order;
            for (size_t i = 0; i < cands->size(); ++i)
                if (!searched[i]) order.push_back(i);
            const size_t k = std::min(kKeep, order.size());
            std::partial_sort(order.begin(), order.begin() + long(k), order.end(),
                              [&](size_t a, size_t b) { return (*z)[a] < (*z)[b] || ((*z)[a] == (*z)[b] && a < b); });
            std::vector<Feature> more;
            for (size_t i = 0; i < k; ++i) {
                searched[order[i]] = true;
                const std::vector<Feature> nb = neighbours((*cands)[order[i]], rng);
                more.insert(more.end(), nb.begin(), nb.end());
            }
            if (more.empty()) break;
            std::vector<double> mz;
            std::vector<Binning> mb;
            Score(more, w, threads, &mz, &mb);
            cands->insert(cands->end(), more.begin(), more.end());
            z->insert(z->end(), mz.begin(), mz.end());
            bins->insert(bins->end(), mb.begin(), mb.end());
            searched.resize(cands->size(), false);
        }
        for (size_t c = 0; c < cands->size(); ++c)
            if ((*z)[c] < (*z)[*best]) *best = c;
    }

    // Answers the learners and the stage threshold (a window passes when its sum exceeds it).
    std::vector<Weak<Feature>> Train(const StageGoal& goal, std::mt19937_64& rng, int32_t* threshold,
                                     double* recall, double* falsePositive) const {
        const int n = int(labels.size());
        int np = 0;
        for (int8_t l : labels) np += l > 0;
        const int nn = n - np;
        std::vector<double> w(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) w[size_t(i)] = labels[size_t(i)] > 0 ? 0.5 / np : 0.5 / nn;
        std::vector<int64_t> score(static_cast<size_t>(n), 0);
        std::vector<Weak<Feature>> out;
        *threshold = 0;
        while (int(out.size()) < goal.maxFeatures) {
            std::vector<Feature> cands;
            for (int c = 0; c < goal.candidatesPerRound; ++c) cands.push_back(random(rng));
            std::vector<double> z;
            std::vector<Binning> bins;
            Score(cands, w, goal.threads, &z, &bins);
            size_t best = 0;
            for (size_t c = 1; c < cands.size(); ++c)
                if (z[c] < z[best]) best = c;
            if (neighbours) Refine(w, goal.threads, rng, &cands, &z, &bins, &best);
            Weak<Feature> wk{cands[best], bins[best], {}};
            double wp[48] = {0}, wn[48] = {0};
            std::vector<uint8_t> bi(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i) {
                const int32_t v = value(wk.feature, i);
                bi[size_t(i)] = uint8_t(Bin(wk.bin, norm[size_t(i)], v));
                (labels[size_t(i)] > 0 ? wp : wn)[bi[size_t(i)]] += w[size_t(i)];
            }
            const double eps = 0.1 / n;
            for (int k = 0; k < 48; ++k) {
                double h = 0.5 * std::log((wp[k] + eps) / (wn[k] + eps));
                h = std::max(-kMaxOutput, std::min(kMaxOutput, h));
                wk.lut[size_t(k)] = int16_t(std::lround(h * kLutScale));
            }
            double total = 0;
            for (int i = 0; i < n; ++i) {
                const int16_t o = wk.lut[bi[size_t(i)]];
                score[size_t(i)] += o;
                w[size_t(i)] *= std::exp(-labels[size_t(i)] * o / kLutScale);
                total += w[size_t(i)];
            }
            for (double& x : w) x /= total;
            out.push_back(wk);
            // Threshold for the recall goal; stop once the negatives are cut enough.
            std::vector<int64_t> ps;
            for (int i = 0; i < n; ++i)
                if (labels[size_t(i)] > 0) ps.push_back(score[size_t(i)]);
            std::sort(ps.begin(), ps.end());
            const size_t drop = size_t(std::floor((1.0 - goal.minRecall) * np));
            const int64_t thr = ps[std::min(drop, ps.size() - 1)] - 1;
            int passP = 0, passN = 0;
            for (int i = 0; i < n; ++i)
                if (score[size_t(i)] > thr) (labels[size_t(i)] > 0 ? passP : passN)++;
            *threshold = int32_t(thr);
            *recall = double(passP) / np;
            *falsePositive = double(passN) / std::max(1, nn);
            if (int(out.size()) >= goal.minFeatures && *falsePositive <= goal.maxFalsePositive) break;
        }
        return out;
    }
};

// Lowers a stage threshold below zero by taking the same constant from every table of the
// stage, which keeps every decision.
template <class F>
void MakeThresholdNegative(std::vector<F>* features, int32_t* threshold) {
    if (*threshold < 0 || features->empty()) return;
    const int64_t n = int64_t(features->size());
    const int64_t per = (int64_t(*threshold) + 1 + n - 1) / n + 1;
    for (auto& f : *features)
        for (auto& v : f.lut) v = int16_t(std::max<int64_t>(-32767, int64_t(v) - per));
    *threshold = int32_t(int64_t(*threshold) - per * n);
}

}  // namespace modelgen

#endif
