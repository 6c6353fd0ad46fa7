// A codec object destroyed on every way out of the function that made it.
#ifndef TAZENDO_CODEC_UTILS_OWNED_CODEC_H
#define TAZENDO_CODEC_UTILS_OWNED_CODEC_H

#include "codec/codec.h"

namespace tz_codec {

class OwnedCodec {
public:
    OwnedCodec() = default;
    ~OwnedCodec() {
        if (c_) MCodec_Destroy(c_);
    }
    OwnedCodec(const OwnedCodec&) = delete;
    OwnedCodec& operator=(const OwnedCodec&) = delete;
    MCodec** out() { return &c_; }
    MCodec* get() const { return c_; }

private:
    MCodec* c_ = nullptr;
};

inline MdResult SetWord(MCodec* c, uint32_t id, uint32_t v) { return MCodec_SetProp(c, id, &v, 4); }

}  // namespace tz_codec

#endif
