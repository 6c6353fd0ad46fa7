// Edge fill-ups of the JPEG decoder component's bands.
#ifndef TAZENDO_CODEC_COMPONENTS_JPEGDEC_EDGES_H
#define TAZENDO_CODEC_COMPONENTS_JPEGDEC_EDGES_H

#include <cstdint>

namespace tz_codec {

struct EdgeGeometry {
    int64_t width, height;   // delivered rectangle, output pixels
    bool pastRight, pastBottom;  // its scaled-back edge lies beyond the picture
    uint32_t colour;         // native colour
    int32_t hDiv, vDiv;
};

// Makes the last column and row of a band whole where a scaled or odd size leaves them
// partly covered. Every copy stays inside the delivered samples of its plane.
void FillEdges(const EdgeGeometry& g, uint8_t* const planes[3], const int32_t pitches[3]);

}  // namespace tz_codec

#endif
