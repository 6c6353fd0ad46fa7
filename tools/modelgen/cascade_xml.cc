/*
 * Reads a stump cascade by searching the text for tags, with no XML parser behind it. The whole
 * file is held in one string, and positions in it are handed from one search to the next, so that
 * stages, stumps and features are taken in file order. The stages must come before the features.
 * Errors leave a message and may leave the result partly filled.
 */
#include "cascade_xml.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace modelgen {

namespace {

// Text between <tag> and </tag> after position 'from' and before 'limit'.
bool Element(const std::string& s, const std::string& tag, size_t from, size_t limit,
             size_t* begin, size_t* end) {
    // The tag must stand without attributes. The first closing tag ends the element, so it must
    // not hold another of the same name.
    const std::string open = "<" + tag + ">", close = "</" + tag + ">";
    const size_t a = s.find(open, from);
    if (a == std::string::npos || a >= limit) return false;
    const size_t b = s.find(close, a);
    if (b == std::string::npos || b > limit) return false;
    *begin = a + open.size();
    *end = b;
    return true;
}

// Reading stops at the first token that is no number, so callers check how many came back.
std::vector<double> Numbers(const std::string& s, size_t a, size_t b) {
    std::istringstream in(s.substr(a, b - a));
    std::vector<double> v;
    double x;
    while (in >> x) v.push_back(x);
    return v;
}

}  // namespace

bool ReadCascadeXml(const std::string& path, XmlCascade* out, std::string* error) {
    std::ifstream f(path);
    if (!f) {
        *error = "cannot open " + path;
        return false;
    }
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string s = ss.str();
    *out = XmlCascade{};
    // The first comment is kept as the licence; without one the field stays empty and reading goes
    // on.
    const size_t c0 = s.find("<!--"), c1 = s.find("-->");
    if (c0 != std::string::npos && c1 != std::string::npos && c1 > c0)
        out->licence = s.substr(c0 + 4, c1 - c0 - 4);
    size_t a, b;
    if (!Element(s, "width", 0, s.size(), &a, &b)) return *error = "no width", false;
    out->width = std::atoi(s.substr(a, b - a).c_str());
    if (!Element(s, "height", 0, s.size(), &a, &b)) return *error = "no height", false;
    out->height = std::atoi(s.substr(a, b - a).c_str());
    size_t stagesBegin, stagesEnd, featuresBegin, featuresEnd;
    if (!Element(s, "stages", 0, s.size(), &stagesBegin, &stagesEnd) ||
        !Element(s, "features", stagesEnd, s.size(), &featuresBegin, &featuresEnd))
        return *error = "no stages or features", false;
    size_t pos = stagesBegin;
    while (true) {
        size_t ta, tb, wa, wb;
        if (!Element(s, "stageThreshold", pos, stagesEnd, &ta, &tb)) break;
        if (!Element(s, "weakClassifiers", tb, stagesEnd, &wa, &wb))
            return *error = "stage without weak classifiers", false;
        XmlStage stage;
        stage.threshold = std::strtod(s.substr(ta, tb - ta).c_str(), nullptr);
        size_t p = wa;
        size_t na, nb, la, lb;
        while (Element(s, "internalNodes", p, wb, &na, &nb)) {
            if (!Element(s, "leafValues", nb, wb, &la, &lb)) return *error = "no leaf values", false;
            const std::vector<double> n = Numbers(s, na, nb), l = Numbers(s, la, lb);
            // A single node has four numbers and two leaves; a deeper tree has more and is refused
            // here.
            if (n.size() != 4 || l.size() != 2) {
                *error = "not a stump cascade (trees of more than one node)";
                return false;
            }
            // The third number is the feature's index and the fourth the threshold; the first two,
            // the child links, are not needed for a stump.
            stage.stumps.push_back({int(n[2]), n[3], l[0], l[1]});
            p = lb;
        }
        out->stages.push_back(stage);
        pos = wb;
    }
    pos = featuresBegin;
    size_t ra, rb;
    while (Element(s, "rects", pos, featuresEnd, &ra, &rb)) {
        std::vector<XmlRect> rects;
        size_t p = ra, ea, eb;
        while (Element(s, "_", p, rb, &ea, &eb)) {
            const std::vector<double> v = Numbers(s, ea, eb);
            if (v.size() != 5) return *error = "bad rectangle", false;
            rects.push_back({int(v[0]), int(v[1]), int(v[2]), int(v[3]), v[4]});
            p = eb;
        }
        // The flag belongs to this feature only when it comes before the next rects element. After
        // the last feature that search gives npos, which is larger than any position, so the test
        // still holds.
        const size_t tilted = s.find("<tilted>", rb);
        if (tilted != std::string::npos && tilted < featuresEnd &&
            tilted < s.find("<rects>", rb) && s.compare(tilted + 8, 1, "1") == 0)
            return *error = "tilted features are not supported", false;
        out->features.push_back(rects);
        pos = rb;
    }
    // The indexes can be checked only now, as the features are read after the stumps that name
    // them.
    for (const auto& st : out->stages)
        for (const auto& w : st.stumps)
            if (w.feature < 0 || size_t(w.feature) >= out->features.size())
                return *error = "feature index out of range", false;
    if (out->stages.empty()) return *error = "no stages", false;
    return true;
}

}  // namespace modelgen
