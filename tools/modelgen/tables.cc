#include "tables.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace modelgen {

namespace {

uint32_t PackRect(const HaarRect& r) {
    return uint32_t(r.x) | (uint32_t(r.y) << 8) | (uint32_t(r.w) << 16) | (uint32_t(r.h) << 24);
}
void PushLut(std::vector<uint32_t>* out, const Lut& lut) {
    for (int i = 0; i < 48; i += 2)
        out->push_back(uint32_t(uint16_t(lut[i])) | (uint32_t(uint16_t(lut[i + 1])) << 16));
}
HaarRect Reflect(const HaarRect& r) { return {20 - r.x - r.w, r.y, r.w, r.h}; }

// Kinds whose value changes sign under reflection keep only their layout: the whole is
// reflected and the parts are taken again from it.
HaarFeature MirrorFeature(const HaarFeature& f) {
    HaarFeature m = f;
    m.a = Reflect(f.a);
    if (f.kind == 0) {
        m.b = {m.a.x, m.a.y, m.a.w / 2, m.a.h};
    } else if (f.kind == 4) {
        m.b = {m.a.x, m.a.y, m.a.w / 2, m.a.h / 2};
        m.d = {m.a.x + m.a.w / 2, m.a.y + m.a.h / 2, m.a.w / 2, m.a.h / 2};
    } else {
        // Every other kind keeps the sign of its value when both rectangles are reflected.
        m.b = Reflect(f.b);
    }
    if (f.kind == 0 || f.kind == 4) {
        // The value is negated, so the table is read from the other end.
        Lut r{};
        for (int i = 0; i < 48; ++i) r[i] = f.lut[47 - i];
        m.lut = r;
    }
    return m;
}

}  // namespace

void SortHaarByKind(HaarModel* m) {
    for (auto& s : m->stages)
        std::stable_sort(s.features.begin(), s.features.end(),
                         [](const HaarFeature& a, const HaarFeature& b) { return a.kind < b.kind; });
}

static void EncodeHaarStageHeader(const HaarStage& s, std::vector<uint32_t>* out) {
    int counts[11] = {0};
    for (const auto& f : s.features) counts[f.kind]++;
    out->push_back(uint32_t(s.features.size()));
    for (int k = 0; k < 11; ++k) out->push_back(uint32_t(counts[k]));
    out->push_back(uint32_t(s.threshold));
    for (int k = 0; k < 11; ++k)
        for (const auto& f : s.features) {
            if (f.kind != k) continue;
            out->push_back(PackRect(f.a));
            out->push_back(PackRect(f.b));
            if (k == 4) out->push_back(PackRect(f.d));
            out->push_back(uint32_t(f.bias));
            out->push_back(uint32_t(f.gain));
        }
}

std::vector<uint32_t> EncodeHaarBase(const HaarModel& m) {
    std::vector<uint32_t> out = {uint32_t(m.word0), uint32_t(m.stages.size()), 20, 20};
    for (const auto& s : m.stages) {
        EncodeHaarStageHeader(s, &out);
        for (int k : {0, 4})
            for (const auto& f : s.features)
                if (f.kind == k) PushLut(&out, f.lut);
        for (int k = 1; k < 11; ++k) {
            if (k == 4) continue;
            for (const auto& f : s.features)
                if (f.kind == k) PushLut(&out, f.lut);
        }
    }
    return out;
}

int32_t StumpBias(int64_t edge) {
    // bin = (gain t + 2^20) >> 21 = (t + 128) >> 8 reaches kStumpBin at t = 256 k - 128, and
    // t = (X - bias + 8192) >> 14 reaches that exactly when X >= edge.
    const int64_t t0 = 256 * kStumpBin - 128;
    return static_cast<int32_t>(edge + 8192 - t0 * 16384);
}

HaarModel MirrorHaar(const HaarModel& base) {
    HaarModel m = base;
    for (auto& s : m.stages)
        for (auto& f : s.features) {
            const HaarFeature src = f;
            f = MirrorFeature(src);
            if (src.kind == 0 || src.kind == 4) {
                // The reflected feature reads -X: the reversed table answers the base's
                // "X >= edge" side exactly when -X <= -edge, i.e. -X < 1 - edge.
                f.edge = 1 - src.edge;
                f.bias = StumpBias(f.edge);
            }
        }
    return m;
}

std::vector<uint32_t> EncodeHaarMirror(const HaarModel& base) {
    const HaarModel m = MirrorHaar(base);
    std::vector<uint32_t> out = {uint32_t(m.word0), uint32_t(m.stages.size()), 20, 20};
    for (const auto& s : m.stages) {
        EncodeHaarStageHeader(s, &out);
        for (int k : {0, 4})
            for (const auto& f : s.features)
                if (f.kind == k) PushLut(&out, f.lut);
    }
    return out;
}

// ---- sparse ----------------------------------------------------------------------------

void SortSparseByPoints(SparseModel* m) {
    for (auto& s : m->stages)
        std::stable_sort(s.features.begin(), s.features.end(),
                         [](const SparseFeature& a, const SparseFeature& b) {
                             return a.points.size() < b.points.size();
                         });
}

static uint32_t PackPoint(const GranulePoint& p) {
    return uint32_t(p.x) | (uint32_t(p.y) << 5) | (uint32_t(p.level) << 10);
}

static void EncodeSparseStage(const SparseStage& s, bool withParams, std::vector<uint32_t>* out) {
    int c[4] = {0, 0, 0, 0};
    for (const auto& f : s.features) c[f.points.size() / 2 - 1]++;
    out->push_back(uint32_t(s.features.size()));
    out->push_back(uint32_t(s.threshold));
    for (int k = 0; k < 4; ++k) out->push_back(uint32_t(c[k]));
    std::vector<uint32_t> pts;
    for (const auto& f : s.features)
        for (const auto& p : f.points) pts.push_back(PackPoint(p));
    for (size_t i = 0; i < pts.size(); i += 2) out->push_back(pts[i] | (pts[i + 1] << 16));
    if (!withParams) return;
    for (const auto& f : s.features) {
        out->push_back(uint32_t(f.offset));
        out->push_back(uint32_t(f.gain));
    }
    for (const auto& f : s.features) PushLut(out, f.lut);
}

std::vector<uint32_t> EncodeSparseBase(const SparseModel& m) {
    std::vector<uint32_t> out = {uint32_t(m.word0), uint32_t(m.stages.size()), 20, 20};
    for (const auto& s : m.stages) EncodeSparseStage(s, true, &out);
    return out;
}

SparseModel MirrorSparse(const SparseModel& base) {
    SparseModel m = base;
    for (auto& s : m.stages)
        for (auto& f : s.features)
            for (auto& p : f.points) p.x = 20 - p.x - (1 << p.level);
    return m;
}

std::vector<uint32_t> EncodeSparseMirror(const SparseModel& base) {
    const SparseModel m = MirrorSparse(base);
    std::vector<uint32_t> out = {uint32_t(m.word0), uint32_t(m.stages.size()), 20, 20};
    for (const auto& s : m.stages) EncodeSparseStage(s, false, &out);
    return out;
}

// ---- sources ---------------------------------------------------------------------------

std::string TableSourceText(const std::string& name, const std::vector<uint32_t>& words,
                            const std::string& provenance, const std::string& licence) {
    std::ostringstream o;
    o << "// Generated by tools/modelgen: do not edit.\n// " << provenance << "\n";
    if (!licence.empty()) {
        o << "//\n// Licence of the source cascade:\n";
        std::istringstream in(licence);
        std::string line;
        while (std::getline(in, line)) {
            while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
            o << "//" << (line.empty() ? "" : " ") << line << "\n";
        }
    }
    o << "#include \"facedetect/models/models.h\"\n\nnamespace tzfd {\n\n";
    o << "const uint32_t " << name << "[] = {\n";
    char buf[16];
    for (size_t i = 0; i < words.size(); ++i) {
        std::snprintf(buf, sizeof buf, "0x%08xu", words[i]);
        o << (i % 8 == 0 ? "    " : " ") << buf << (i + 1 < words.size() ? "," : "");
        if (i % 8 == 7 || i + 1 == words.size()) o << "\n";
    }
    o << "};\nconst uint32_t " << name << "_words = " << words.size() << ";\n\n}  // namespace tzfd\n";
    return o.str();
}

bool WriteTableSource(const std::string& path, const std::string& name,
                      const std::vector<uint32_t>& words, const std::string& provenance,
                      const std::string& licence) {
    std::ofstream f(path, std::ios::binary);
    if (!f) return false;
    f << TableSourceText(name, words, provenance, licence);
    return bool(f);
}

}  // namespace modelgen
