// Writing a file so that a failed write never destroys what was at its path: the new
// bytes go to a fresh file in the same folder, which replaces the old one by a rename
// only once every write, the flush and the close have succeeded.
#ifndef TAZENDO_CODEC_UTILS_FILE_REPLACE_H
#define TAZENDO_CODEC_UTILS_FILE_REPLACE_H

#include <string>

#include "codec/codec.h"

namespace tz_codec {

class ReplacingFile {
public:
    ReplacingFile() = default;
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // 0, or 4103 when no file can be made for the path. Paths that name a device or a
    // pipe are written in place; a symbolic link is followed to the file it names.
    MdResult Open(const char* path);
    MStream* stream() const { return stream_; }
    // Closes the new file and puts it in place: 0, or 4103 (the old file is left as it
    // was and the new one removed).
    MdResult Commit();

private:
    void Discard();

    MStream* stream_ = nullptr;
    int fd_ = -1;            // the new file, kept open to be synced before the rename
    unsigned mode_ = 0;      // its permissions once in place
    std::string target_;
    std::string temp_;       // empty when writing in place
};

}  // namespace tz_codec

#endif
