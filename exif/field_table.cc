/*
 * Holds one constant row per record field, tying a field id to its slot number, its directory, the
 * way its value is held and its place inside ExifInfo. FindSlot turns an id into such a row, and
 * the FieldBytes and OwnedBlock helpers of the header then use the row's offset to reach the value
 * or its owning pointer. Adding or moving a field therefore means keeping the row, the slot
 * constants in the header and the ExifInfo member in step.
 */
#include "exif/field_table.h"

#include <cstddef>

namespace tz_exif {

// The macro takes the offset from the member name, so reordering ExifInfo needs no change in the
// rows. The offset is cast to 16 bits and would wrap silently if a member lay at 65536 or beyond.
#define TZ_F(id, slot, dir, held, size, member) \
    FieldSlot { id, slot, Dir::dir, Held::held, size, static_cast<uint16_t>(offsetof(ExifInfo, member)) }

// Each row's slot number equals its index, 0 to 72, so a new row belongs at the end. Size is 0 for
// the owned kinds, whose length varies. For fixed fields it is the byte count in the record: 8 for
// a rational, 24 for the three rationals of a GPS coordinate, 20 for a date text with its
// terminating zero.
const FieldSlot kFieldSlots[MEXIF_FIELD_COUNT] = {
    TZ_F(0x010F, 0, Ifd0, Text, 0, Make),
    TZ_F(0x0110, 1, Ifd0, Text, 0, Model),
    TZ_F(0x9003, 2, Exif, Fixed, 20, DateTimeOriginal),
    TZ_F(0x9004, 3, Exif, Fixed, 20, DateTimeDigitized),
    TZ_F(0x9000, 4, Exif, Fixed, 4, ExifVersion),
    TZ_F(0x011A, 5, Ifd0, Fixed, 8, XResolution),
    TZ_F(0x011B, 6, Ifd0, Fixed, 8, YResolution),
    TZ_F(0x0128, 7, Ifd0, Fixed, 4, ResolutionUnit),
    TZ_F(0x9286, 8, Exif, Text, 0, UserComment),
    TZ_F(0xA004, 9, Exif, Text, 0, RelatedSoundFile),
    TZ_F(0x8824, 10, Exif, Text, 0, SpectralSensitivity),
    TZ_F(0xA20C, 11, Exif, Text, 0, SpatialFrequencyResponse),
    TZ_F(0xA300, 12, Exif, Fixed, 1, FileSource),
    TZ_F(0xA301, 13, Exif, Fixed, 1, SceneType),
    TZ_F(0x8827, 14, Exif, Iso, 0, ISOSpeedRatings),
    TZ_F(0x9209, 15, Exif, Fixed, 2, Flash),
    TZ_F(0xA214, 16, Exif, Fixed, 4, SubjectLocation),
    TZ_F(0x9208, 17, Exif, Fixed, 2, LightSource),
    TZ_F(0x8822, 18, Exif, Fixed, 2, ExposureProgram),
    TZ_F(0xA001, 19, Exif, Fixed, 2, ColorSpace),
    TZ_F(0xA217, 20, Exif, Fixed, 2, SensingMethod),
    TZ_F(0x9201, 21, Exif, Fixed, 8, ShutterSpeedValue),
    TZ_F(0x829D, 22, Exif, Fixed, 8, FNumber),
    TZ_F(0x9202, 23, Exif, Fixed, 8, ApertureValue),
    TZ_F(0x9102, 24, Exif, Fixed, 8, CompressedBitsPerPixel),
    TZ_F(0x829A, 25, Exif, Fixed, 8, ExposureTime),
    TZ_F(0x920A, 26, Exif, Fixed, 8, FocalLength),
    TZ_F(0x9203, 27, Exif, Fixed, 8, BrightnessValue),
    TZ_F(0x9204, 28, Exif, Fixed, 8, ExposureBiasValue),
    TZ_F(0x9205, 29, Exif, Fixed, 8, MaxApertureValue),
    TZ_F(0x9206, 30, Exif, Fixed, 8, SubjectDistance),
    TZ_F(0x9207, 31, Exif, Fixed, 4, MeteringMode),
    TZ_F(0xA20B, 32, Exif, Fixed, 8, FlashEnergy),
    TZ_F(0xA215, 33, Exif, Fixed, 8, ExposureIndex),
    TZ_F(0x0132, 34, Ifd0, Fixed, 20, DateTime),
    TZ_F(0x0131, 35, Ifd0, Text, 0, Software),
    TZ_F(0x0112, 36, Ifd0, Fixed, 2, Orientation),
    TZ_F(0x010E, 37, Ifd0, Text, 0, ImageDescription),
    TZ_F(0x0213, 38, Ifd0, Fixed, 2, YCbCrPositioning),
    TZ_F(0x8298, 39, Ifd0, Text, 0, Copyright),
    TZ_F(0x9101, 40, Exif, Fixed, 4, ComponentsConfiguration),
    TZ_F(0xA000, 41, Exif, Fixed, 4, FlashpixVersion),
    TZ_F(0xA002, 42, Exif, Fixed, 2, PixelXDimension),
    TZ_F(0xA003, 43, Exif, Fixed, 2, PixelYDimension),
    TZ_F(0x927C, 44, Exif, MakerNote, 0, MakerNote),
    TZ_F(0x0000, 45, Gps, Fixed, 4, GPSVersionID),
    TZ_F(0x0001, 46, Gps, Fixed, 1, GPSLatitudeRef),
    TZ_F(0x0002, 47, Gps, Fixed, 24, GPSLatitude),
    TZ_F(0x0003, 48, Gps, Fixed, 1, GPSLongitudeRef),
    TZ_F(0x0004, 49, Gps, Fixed, 24, GPSLongitude),
    TZ_F(0x0005, 50, Gps, Fixed, 1, GPSAltitudeRef),
    TZ_F(0x0006, 51, Gps, Fixed, 8, GPSAltitude),
    TZ_F(0xA403, 52, Exif, Fixed, 2, CustomRendered),
    TZ_F(0xA404, 53, Exif, Fixed, 8, DigitalZoomRatio),
    TZ_F(0xA408, 54, Exif, Fixed, 2, Contrast),
    TZ_F(0xA409, 55, Exif, Fixed, 2, Saturation),
    TZ_F(0xA40A, 56, Exif, Fixed, 2, Sharpness),
    TZ_F(0xA406, 57, Exif, Fixed, 2, SceneCaptureType),
    TZ_F(0x001C, 58, Gps, Text, 0, GPSAreaInformation),
    TZ_F(0xA402, 59, Exif, Fixed, 2, WhiteBalance),
    TZ_F(MEXIF_ID_INTEROP_INDEX, 60, Interop, Text, 0, InteroperabilityIndex),
    TZ_F(0x8769, 61, Ifd0, Offset, 4, ExifIFDPointer),
    TZ_F(0x8825, 62, Ifd0, NoAccess, 4, GPSInfoIFDPointer),
    TZ_F(0xA005, 63, Exif, Offset, 4, InteroperabilityIFDPointer),
    TZ_F(0x0201, 64, Ifd1, Offset, 4, JPEGInterchangeFormat),
    TZ_F(0x0202, 65, Ifd1, Offset, 4, JPEGInterchangeFormatLength),
    TZ_F(0xA401, 66, Exif, Fixed, 2, ExposureMode),
    TZ_F(0xA405, 67, Exif, Fixed, 2, FocalLengthIn35mmFilm),
    TZ_F(0xA407, 68, Exif, Fixed, 2, GainControl),
    TZ_F(MEXIF_ID_INTEROP_VERSION, 69, Interop, Fixed, 4, InteroperabilityVersion),
    TZ_F(0x0100, 70, Ifd0, Fixed, 2, ImageWidth),
    TZ_F(0x0101, 71, Ifd0, Fixed, 2, ImageLength),
    TZ_F(0xA420, 72, Exif, Fixed, 33, ImageUniqueID),
};

#undef TZ_F

// Matches on the id alone, not on the directory, so ids must be unique over the whole table. The
// GPS rows already use 1 and 2, and the interoperability fields have ids of their own.
const FieldSlot* FindSlot(uint32_t id) {
    for (const FieldSlot& f : kFieldSlots)
        if (f.id == id) return &f;
    // Null is the only sign of an unknown id, since 0 is a valid one: it finds the GPSVersionID
    // row.
    return nullptr;
}

}  // namespace tz_exif
