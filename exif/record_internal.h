// What the reader, the writer and the handle share of the record's inside.
#ifndef TAZENDO_EXIF_RECORD_INTERNAL_H
#define TAZENDO_EXIF_RECORD_INTERNAL_H

#include "exif/exif.h"

namespace tz_exif {

// A full record with every field zero (what the reader fills).
ExifInfo* NewZeroedRecord();

// Puts a fresh record's ComponentsConfiguration into the slot (its count is left alone).
void SetDefaultComponents(ExifInfo* info);

}  // namespace tz_exif

#endif
