// Reading and answering the word-sized values of the object properties.
#ifndef TAZENDO_CODEC_OBJECTS_PROP_IO_H
#define TAZENDO_CODEC_OBJECTS_PROP_IO_H

#include <cstring>

#include "codec/codec.h"

namespace tz_codec {

// The first four bytes of a property buffer; 2 when it is shorter.
inline MdResult PropWord(const void* buffer, int64_t size, uint32_t* v) {
    if (size < 4) return MD_ERR_INVALID;
    std::memcpy(v, buffer, 4);
    return MD_OK;
}

// An n-byte answer into a buffer of `size` bytes; 2 when it does not fit.
inline MdResult PutProp(void* buffer, int64_t size, const void* v, uint32_t n) {
    if (size < n) return MD_ERR_INVALID;
    std::memcpy(buffer, v, n);
    return MD_OK;
}

}  // namespace tz_codec

#endif
