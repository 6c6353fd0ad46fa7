// Bitmap records of the instance layer: laying a __tag_KETH_OFFSCREEN descriptor over a
// __tag_MBITMAP and back without copying pixels, pixel blocks for bitmaps, the
// post-process wrapper that scales and converts between them, and two debug dumps.
#ifndef TAZENDO_ENGINE_INSTANCE_RECORDS_H
#define TAZENDO_ENGINE_INSTANCE_RECORDS_H

#include <cstdint>

#include "colorconv/colorconv.h"
#include "platform/types.h"

// Only the six formats the instance hands between the two forms (0x105, 0x201, 0x204,
// 0x501, 0x601, 0x802); any other leaves code and planes unwritten.
void BuildKETHOFFSCREEN(__tag_MBITMAP* bitmap, __tag_KETH_OFFSCREEN& descriptor);
// Codes 0x601, 0x802 and 0x501 only; a null bitmap is ignored.
void BuildBmpFromKETHOFFSCREEN(__tag_KETH_OFFSCREEN& descriptor, __tag_MBITMAP* bitmap);

// One zeroed heap block for every plane of a bitmap whose format, width and height are
// set; pitches unpadded, odd chroma rounded up. 0, 2 for a size that is not positive or
// too large, 3 for a format without a layout, 4 without memory.
int32_t MyBitmapAlloc(__tag_MBITMAP& bitmap);
int32_t MyBitmapFree(__tag_MBITMAP& bitmap);

// Appends size bytes to the file; nothing when it does not open.
void DumpData(char* path, void* data, int32_t size);
// Writes the file anew: 0, or -1 when it does not open or the bytes do not all go out.
int32_t saveDataToDebug(char const* path, uint8_t* data, int32_t size);

// The 20 formats the wrapper converts between.
extern const uint32_t g_dwSpaceID[20];

class CPostProcess {
public:
    CPostProcess();
    ~CPostProcess();

    // 0 for a format of g_dwSpaceID, else 3.
    int32_t checkFormat(uint32_t format);

    // Scales and converts the whole source onto the whole destination, whose pixel block
    // must exist. 0, 3 for a format the wrapper does not convert, else the
    // post-processor's code.
    int32_t DoPostProcess(__tag_MBITMAP* source, __tag_MBITMAP* destination);
    int32_t DoPostProcess(__tag_KETH_OFFSCREEN* source, __tag_KETH_OFFSCREEN* destination);
    int32_t DoPostProcess(__tag_MBITMAP* source, __tag_KETH_OFFSCREEN* destination);
    int32_t DoPostProcess(__tag_KETH_OFFSCREEN* source, __tag_MBITMAP* destination);

    // Every one of the 23 format pairs. 0, 2 for a null bitmap, 3 for a format without a
    // pair (size and pitches are written before the format is looked up).
    int32_t BuildKETHOFFSCREEN(__tag_MBITMAP* bitmap, __tag_KETH_OFFSCREEN& descriptor);
    int32_t BuildMBITMAP(__tag_KETH_OFFSCREEN& descriptor, __tag_MBITMAP* bitmap);

    // As MyBitmapAlloc, with every pitch rounded up to whole 32-bit words and the rows of
    // YUV formats to a multiple of 4.
    int32_t MBitmapAlloc(__tag_MBITMAP& bitmap);
    int32_t MBitmapFree(__tag_MBITMAP& bitmap);

private:
    int32_t mResizeMethod;
    int32_t mAspectFlags;
    int32_t mPerfMode;
    int32_t mBlockMode;
    int32_t mDither;
    [[maybe_unused]] int32_t mUnused;  // a parameter word the wrapper keeps but never reads
    int32_t mOrientation;
};

namespace tz_instance {

// Frames and crops carry full-range JPEG samples, so a planar 4:2:0 source is described
// to the post-processor with the full-range flag.
uint32_t SourceColorSpace(uint32_t format);
// One whole-picture conversion by the post-processor with the given parameters.
int32_t Convert(const __tag_MBITMAP* source, __tag_MBITMAP* destination, const MPPParams& params);

// Descriptor code of a NewColorID (0 when there is none) and the reverse.
uint32_t DescriptorCode(uint32_t newColorId);
uint32_t NewColorOf(uint32_t descriptorCode);

// Pitches and row counts of a pixel block; AllocPlanes lays the planes over one zeroed
// heap block by them (2 when the block would pass 2 GiB, 4 without memory).
struct Layout {
    int32_t pitch[3];
    int64_t rows;        // luma rows
    int64_t chromaRows;  // rows of planes 1 and 2
};
int32_t AllocPlanes(__tag_MBITMAP& bitmap, const Layout& layout);
// Sizes the allocators take: positive, and small enough for 64-bit block sums.
bool UsableSize(const __tag_MBITMAP& bitmap);

}  // namespace tz_instance

#endif
