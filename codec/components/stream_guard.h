// Puts a stream back where an operation found it, on every way out.
#ifndef TAZENDO_CODEC_COMPONENTS_STREAM_GUARD_H
#define TAZENDO_CODEC_COMPONENTS_STREAM_GUARD_H

#include "platform/platform.h"

namespace tz_codec {

class StreamPosition {
public:
    explicit StreamPosition(MStream* s) : s_(s), pos_(s ? MStreamTell(s) : -1) {}
    ~StreamPosition() { Restore(); }
    StreamPosition(const StreamPosition&) = delete;
    StreamPosition& operator=(const StreamPosition&) = delete;
    void Restore() {
        if (s_ && pos_ >= 0) MStreamSeek(s_, MSTREAM_SEEK_BEGIN, pos_);
    }
    int32_t position() const { return pos_; }
    // Leaves the stream where it is from now on.
    void Keep() { s_ = nullptr; }

private:
    MStream* s_;
    int32_t pos_;
};

}  // namespace tz_codec

#endif
