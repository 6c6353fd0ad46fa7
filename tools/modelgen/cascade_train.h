// Cascade training over any sample type: the stage loop shared by the detector's tables and
// the classifiers' cascades.
#ifndef TAZENDO_TOOLS_MODELGEN_CASCADE_TRAIN_H
#define TAZENDO_TOOLS_MODELGEN_CASCADE_TRAIN_H

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include "boost.h"

namespace modelgen {

// A trained cascade: the learners and the threshold of every stage.
template <class F>
struct Cascade {
    std::vector<std::vector<Weak<F>>> stages;
    std::vector<int32_t> thresholds;
    std::function<int(const Binning&, uint32_t, int32_t)> bin;  // empty: the detector's LUT bin
};

// How many stages pass before the first that fails (all of them when none does), with the
// runtime's own integer arithmetic.
template <class F, class Sample, class ValueFn>
size_t StagesPassed(const Cascade<F>& c, const Sample& s, uint32_t norm, bool rejectFlat, ValueFn value) {
    if (rejectFlat && norm == 0) return 0;
    for (size_t i = 0; i < c.stages.size(); ++i) {
        uint32_t sum = 0;
        for (const auto& w : c.stages[i])
            sum += uint32_t(w.lut[size_t(c.bin ? c.bin(w.bin, norm, value(w.feature, s))
                                               : tzfd::LutBin(w.bin.offset, w.bin.gain, norm, value(w.feature, s)))]);
        if (int32_t(sum - uint32_t(c.thresholds[i])) <= 0) return i;
    }
    return c.stages.size();
}

// True when every stage passes (a flat sample fails, with rejectFlat, even no stages).
template <class F, class Sample, class ValueFn>
bool Passes(const Cascade<F>& c, const Sample& s, uint32_t norm, bool rejectFlat, ValueFn value) {
    if (rejectFlat && norm == 0) return false;
    return StagesPassed(c, s, norm, rejectFlat, value) == c.stages.size();
}

// Stages, features per stage, and the per-stage goals.
struct CascadePlan {
    int stages;
    std::vector<int> maxFeatures;
    double recall, falsePositive;
    int negatives;
    int candidates;
    double lastRecall = 0;  // the last stage's share of the positives kept (0: recall)
};

// What another table format asks of the training (the default: the detector's tables).
struct CascadeFormat {
    // Every stage gets exactly its maxFeatures (a format with fixed counts per stage).
    bool exactCounts = false;
    // The format's bin and binning choice (empty: the detector's LUT bin).
    std::function<int(const Binning&, uint32_t, int32_t)> bin;
    std::function<Binning(const std::vector<int64_t>&)> choose;
};

// Trains a cascade stage after stage: positives that the stages so far pass, negatives that
// they still pass (topped up by mine(keep, stage, count), which answers up to count new
// samples that keep accepts). value(f, s) is a feature's raw value on a sample and norm(s)
// the sample's inverse deviation; neighbours, when given, turns on the local search of
// the features (StageTrainer). With rejectFlat a sample of no deviation fails (the LUT
// Haar runtime's rule); otherwise, when flat is given, stage 0 is made to reject it.
template <class F, class Sample, class Miner, class ValueFn, class NormFn>
Cascade<F> TrainCascade(const char* name, const std::vector<Sample>& positives, Miner mine,
                        const std::vector<Sample>& seedNegatives, const CascadePlan& plan,
                        std::function<F(std::mt19937_64&)> random, ValueFn value, NormFn norm,
                        bool rejectFlat, const Sample* flat, uint64_t seed, int threads,
                        const CascadeFormat& format,
                        std::function<std::vector<F>(const F&, std::mt19937_64&)> neighbours = nullptr,
                        const Cascade<F>* resume = nullptr) {
    std::mt19937_64 rng(seed);
    // A resumed cascade keeps the given stages and trains the rest anew.
    Cascade<F> c = resume ? *resume : Cascade<F>{};
    c.bin = format.bin;
    std::vector<Sample> negatives = seedNegatives;
    for (int st = int(c.stages.size()); st < plan.stages; ++st) {
        std::vector<const Sample*> pos, neg;
        for (const auto& p : positives)
            if (Passes(c, p, norm(p), rejectFlat, value)) pos.push_back(&p);
        std::vector<Sample> kept;
        for (const auto& n : negatives)
            if (Passes(c, n, norm(n), rejectFlat, value)) kept.push_back(n);
        if (int(kept.size()) < plan.negatives) {
            const std::vector<Sample> mined =
                mine([&](const Sample& w) { return Passes(c, w, norm(w), rejectFlat, value); }, st,
                     size_t(plan.negatives) - kept.size());
            kept.insert(kept.end(), mined.begin(), mined.end());
        }
        if (kept.size() < 50) {
            // The pictures hold too few windows that pass: keep training on the last set.
            std::fprintf(stderr, "%s stage %d: only %zu negatives left\n", name, st, kept.size());
            if (kept.empty()) kept = negatives;
        }
        negatives = kept;
        for (const auto& n : negatives) neg.push_back(&n);
        StageTrainer<F> t;
        std::vector<const Sample*> all = pos;
        all.insert(all.end(), neg.begin(), neg.end());
        for (size_t i = 0; i < all.size(); ++i) {
            t.labels.push_back(i < pos.size() ? 1 : -1);
            t.norm.push_back(norm(*all[i]));
        }
        t.value = [&](const F& f, int i) { return value(f, *all[size_t(i)]); };
        t.random = random;
        t.neighbours = neighbours;
        t.bin = format.bin;
        t.choose = format.choose;
        StageGoal goal;
        goal.maxFeatures = plan.maxFeatures[size_t(std::min<int>(st, int(plan.maxFeatures.size()) - 1))];
        goal.minFeatures = format.exactCounts ? goal.maxFeatures : std::min(goal.maxFeatures, 2 + st);
        goal.minRecall = st == plan.stages - 1 && plan.lastRecall > 0 ? plan.lastRecall : plan.recall;
        goal.maxFalsePositive = plan.falsePositive;
        goal.candidatesPerRound = plan.candidates;
        goal.threads = threads;
        int32_t thr = 0;
        double recall = 0, fp = 0;
        std::vector<Weak<F>> weak = t.Train(goal, rng, &thr, &recall, &fp);
        if (!rejectFlat && flat && st == 0) {
            // A flat window (no deviation) reads the bins its offsets alone give; stage 0
            // must reject it.
            int64_t sum = 0;
            for (const auto& w : weak)
                sum += w.lut[size_t(tzfd::LutBin(w.bin.offset, w.bin.gain, 0, value(w.feature, *flat)))];
            if (sum > thr) thr = int32_t(sum);
        }
        MakeThresholdNegative(&weak, &thr);
        c.stages.push_back(weak);
        c.thresholds.push_back(thr);
        std::fprintf(stderr, "%s stage %2d: %3zu features, %5zu pos, %5zu neg, recall %.4f, fp %.3f\n",
                     name, st, weak.size(), pos.size(), neg.size(), recall, fp);
    }
    return c;
}

template <class F, class Sample, class Miner, class ValueFn, class NormFn>
Cascade<F> TrainCascade(const char* name, const std::vector<Sample>& positives, Miner mine,
                        const std::vector<Sample>& seedNegatives, const CascadePlan& plan,
                        std::function<F(std::mt19937_64&)> random, ValueFn value, NormFn norm,
                        bool rejectFlat, const Sample* flat, uint64_t seed, int threads,
                        std::function<std::vector<F>(const F&, std::mt19937_64&)> neighbours = nullptr,
                        const Cascade<F>* resume = nullptr) {
    return TrainCascade<F>(name, positives, mine, seedNegatives, plan, random, value, norm, rejectFlat, flat,
                           seed, threads, CascadeFormat{}, neighbours, resume);
}

}  // namespace modelgen

#endif
