// Conversion of a stump Haar cascade into the LUT Haar table format.
#ifndef TAZENDO_TOOLS_MODELGEN_CONVERT_H
#define TAZENDO_TOOLS_MODELGEN_CONVERT_H

#include <string>

#include "cascade_xml.h"
#include "tables.h"

namespace modelgen {

// Lookup values per unit of the cascade's leaf values.
constexpr double kLeafScale = 8192.0;

// Every stump becomes a two-valued 48-bin table split at its threshold; stage thresholds
// become integers. False (with a message) for a feature no table kind expresses.
bool ConvertCascade(const XmlCascade& in, HaarModel* out, std::string* error);

}  // namespace modelgen

#endif
