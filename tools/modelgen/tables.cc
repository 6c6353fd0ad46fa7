#include "tables.h"

#include "facedetect/models/models.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

namespace {

// Reads words in order, failing past the end.
struct WordReader {
    const std::vector<uint32_t>& w;
    size_t at = 0;
    bool ok = true;
    uint32_t Next() {
        if (at >= w.size()) {
            ok = false;
            return 0;
        }
        return w[at++];
    }
    Lut NextLut() {
        Lut l{};
        for (int i = 0; i < 48; i += 2) {
            const uint32_t v = Next();
            l[size_t(i)] = int16_t(uint16_t(v & 0xFFFF));
            l[size_t(i + 1)] = int16_t(uint16_t(v >> 16));
        }
        return l;
    }
};

HaarRect UnpackRect(uint32_t v) { return {int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF), int(v >> 24)}; }

}  // namespace

bool DecodeSparseBase(const std::vector<uint32_t>& words, SparseModel* m) {
    WordReader r{words};
    *m = SparseModel{};
    m->word0 = int32_t(r.Next());
    const uint32_t stages = r.Next();
    if (r.Next() != 20 || r.Next() != 20 || stages > 64) return false;
    for (uint32_t st = 0; st < stages && r.ok; ++st) {
        SparseStage s;
        const uint32_t n = r.Next();
        s.threshold = int32_t(r.Next());
        uint32_t c[4], total = 0, points = 0;
        for (int k = 0; k < 4; ++k) {
            c[k] = r.Next();
            total += c[k];
            points += c[k] * uint32_t(2 * (k + 1));
        }
        if (total != n || n > 4096) return false;
        std::vector<GranulePoint> pts;
        for (uint32_t i = 0; i < points / 2 && r.ok; ++i) {
            const uint32_t v = r.Next();
            for (uint32_t h : {v & 0xFFFF, v >> 16}) pts.push_back({int(h & 31), int((h >> 5) & 31), int((h >> 10) & 3)});
        }
        size_t at = 0;
        for (int k = 0; k < 4; ++k)
            for (uint32_t i = 0; i < c[k]; ++i) {
                SparseFeature f;
                f.points.assign(pts.begin() + long(at), pts.begin() + long(at + size_t(2 * (k + 1))));
                at += size_t(2 * (k + 1));
                s.features.push_back(f);
            }
        for (auto& f : s.features) {
            f.offset = int32_t(r.Next());
            f.gain = int32_t(r.Next());
        }
        for (auto& f : s.features) f.lut = r.NextLut();
        m->stages.push_back(s);
    }
    return r.ok && r.at == words.size();
}

bool DecodeHaarBase(const std::vector<uint32_t>& words, HaarModel* m) {
    WordReader r{words};
    *m = HaarModel{};
    m->word0 = int32_t(r.Next());
    const uint32_t stages = r.Next();
    if (r.Next() != 20 || r.Next() != 20 || stages > 64) return false;
    for (uint32_t st = 0; st < stages && r.ok; ++st) {
        HaarStage s;
        const uint32_t n = r.Next();
        uint32_t counts[11], total = 0;
        for (int k = 0; k < 11; ++k) total += counts[k] = r.Next();
        s.threshold = int32_t(r.Next());
        if (total != n || n > 4096) return false;
        for (int k = 0; k < 11 && r.ok; ++k)
            for (uint32_t i = 0; i < counts[k]; ++i) {
                HaarFeature f;
                f.kind = k;
                f.a = UnpackRect(r.Next());
                f.b = UnpackRect(r.Next());
                if (k == 4) f.d = UnpackRect(r.Next());
                f.bias = int32_t(r.Next());
                f.gain = int32_t(r.Next());
                if (k == 0 || k == 4) {
                    // These kinds are mirrored exactly only as stumps (see HaarFeature).
                    f.stump = true;
                    f.edge = int64_t(f.bias) - 8192 + int64_t(256 * kStumpBin - 128) * 16384;
                }
                s.features.push_back(f);
            }
        // Tables: kinds 0 and 4 first, then the others in order.
        for (int k : {0, 4, 1, 2, 3, 5, 6, 7, 8, 9, 10})
            for (auto& f : s.features)
                if (f.kind == k) f.lut = r.NextLut();
        m->stages.push_back(s);
    }
    return r.ok && r.at == words.size();
}

// ---- sources ---------------------------------------------------------------------------

bool ReadTableSource(const std::string& path, std::vector<uint32_t>* words) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string text = ss.str();
    const size_t open = text.find("[] = {"), close = text.find("};", open == std::string::npos ? 0 : open);
    if (open == std::string::npos || close == std::string::npos) return false;
    words->clear();
    for (size_t i = open; (i = text.find("0x", i)) != std::string::npos && i < close; i += 2)
        words->push_back(uint32_t(std::strtoul(text.c_str() + i, nullptr, 16)));
    return !words->empty();
}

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

std::vector<uint32_t> CompiledTable(int i) {
    const tzfd::ModelTableInfo& t = tzfd::kModelTables[i];
    return std::vector<uint32_t>(t.words, t.words + t.wordCount);
}

}  // namespace modelgen
