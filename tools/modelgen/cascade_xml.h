// Reader of the stump Haar cascades in the XML form that Debian's opencv-data ships.
#ifndef TAZENDO_TOOLS_MODELGEN_CASCADE_XML_H
#define TAZENDO_TOOLS_MODELGEN_CASCADE_XML_H

#include <string>
#include <vector>

namespace modelgen {

struct XmlRect {
    int x, y, w, h;
    double weight;
};
struct XmlStump {
    int feature;
    double threshold;
    double left, right;  // value below the threshold, value at or above it
};
struct XmlStage {
    double threshold;
    std::vector<XmlStump> stumps;
};
struct XmlCascade {
    int width = 0, height = 0;
    std::vector<XmlStage> stages;
    std::vector<std::vector<XmlRect>> features;
    std::string licence;  // the leading comment of the file
};

// False (with a message) when the file is missing or is not a stump cascade.
bool ReadCascadeXml(const std::string& path, XmlCascade* out, std::string* error);

}  // namespace modelgen

#endif
