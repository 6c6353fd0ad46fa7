// In-memory forms of the two cascade table formats, their word encodings, the mirror rules
// and the C++ source files that carry them into the library.
#ifndef TAZENDO_TOOLS_MODELGEN_TABLES_H
#define TAZENDO_TOOLS_MODELGEN_TABLES_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace modelgen {

using Lut = std::array<int16_t, 48>;

// ---- LUT Haar --------------------------------------------------------------------------
struct HaarRect {
    int x = 0, y = 0, w = 0, h = 0;
};
struct HaarFeature {
    int kind = 0;     // 0..10
    HaarRect a, b, d;  // d only for kind 4
    int32_t bias = 0;  // the table's bias (the runtime keeps 8192 - bias)
    int32_t gain = 1;
    Lut lut{};
    // A two-valued table split at a bin edge: bins >= kStumpBin answer for X >= edge, where X
    // is the runtime's invStd * v. Kinds 0 and 4 are mirrored exactly only in this form.
    bool stump = false;
    int64_t edge = 0;
};
constexpr int kStumpBin = 24;
constexpr int32_t kStumpGain = 1 << 13;
// The bias that puts the edge between bins kStumpBin - 1 and kStumpBin at X = edge.
int32_t StumpBias(int64_t edge);
struct HaarStage {
    int32_t threshold = -1;
    std::vector<HaarFeature> features;  // any order; written grouped by kind
};
struct HaarModel {
    int32_t word0 = 0;
    std::vector<HaarStage> stages;
};

// Base table words; features are written grouped by kind (stable within a kind).
std::vector<uint32_t> EncodeHaarBase(const HaarModel& m);
// Mirror table words of a base model (the left-right reflection of every feature).
std::vector<uint32_t> EncodeHaarMirror(const HaarModel& base);
// The reflected model itself (used to measure the mirror table on its own terms).
HaarModel MirrorHaar(const HaarModel& base);
// Sorts every stage's features by kind, as the tables store them.
void SortHaarByKind(HaarModel* m);

// ---- sparse granule --------------------------------------------------------------------
struct GranulePoint {
    int x = 0, y = 0, level = 0;
};
struct SparseFeature {
    std::vector<GranulePoint> points;  // 2, 4, 6 or 8: first half added, second subtracted
    int32_t offset = 0;
    int32_t gain = 1;
    Lut lut{};
};
struct SparseStage {
    int32_t threshold = -1;
    std::vector<SparseFeature> features;
};
struct SparseModel {
    int32_t word0 = 0;
    std::vector<SparseStage> stages;
};
std::vector<uint32_t> EncodeSparseBase(const SparseModel& m);
std::vector<uint32_t> EncodeSparseMirror(const SparseModel& base);
SparseModel MirrorSparse(const SparseModel& base);
void SortSparseByPoints(SparseModel* m);

// Base tables read back (the inverse of the encoders above); false for words that are not a
// whole table of the format.
bool DecodeSparseBase(const std::vector<uint32_t>& words, SparseModel* m);
bool DecodeHaarBase(const std::vector<uint32_t>& words, HaarModel* m);

// ---- generated sources ------------------------------------------------------------------
// Writes facedetect/models/<name>.cc: a licence comment, the table and its word count.
bool WriteTableSource(const std::string& path, const std::string& name,
                      const std::vector<uint32_t>& words, const std::string& provenance,
                      const std::string& licence);
// The words of a generated source (as WriteTableSource writes them); false when unreadable.
bool ReadTableSource(const std::string& path, std::vector<uint32_t>* words);
std::string TableSourceText(const std::string& name, const std::vector<uint32_t>& words,
                            const std::string& provenance, const std::string& licence);
// The words of the detector table compiled into the tool at index i of tzfd::kModelTables.
std::vector<uint32_t> CompiledTable(int i);

}  // namespace modelgen

#endif
