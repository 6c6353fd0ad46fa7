// Character conversions over arbitrary bytes: every converter must stay inside its
// source (terminator or count) and its destination capacity.
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // Capacities run from 0 to 63; 0 makes the first call below take a null destination.
    const int32_t capacity = data[0] % 64;
    std::vector<char> text(data + 1, data + size);
    // The converters called without a count rely on this terminator.
    text.push_back(0);

    std::vector<MWChar> wide(capacity > 0 ? capacity : 1);
    MUTF8ToUnicode(text.data(), capacity > 0 ? wide.data() : nullptr, capacity);
    MUTF8ToUnicode(text.data(), nullptr, 0);
    // Here the source is bounded by its count instead, which leaves the terminator out.
    MMultiByteToWideChar(0, text.data(), static_cast<int32_t>(size - 1), wide.data(),
                         static_cast<int32_t>(wide.size()));

    // Only whole byte pairs are copied, and the extra zero unit ends the text. Size 8 leaves 7
    // bytes: three units, the terminator, and one byte dropped.
    std::vector<MWChar> units((size - 1) / 2 + 1, 0);
    std::memcpy(units.data(), data + 1, ((size - 1) / 2) * 2);
    std::vector<char> narrow(capacity > 0 ? capacity : 1);
    MUnicodeToUTF8(units.data(), narrow.data(), static_cast<uint32_t>(narrow.size()));
    MWideCharToMultiByte(0, units.data(), static_cast<int32_t>(units.size() - 1), narrow.data(),
                         static_cast<int32_t>(narrow.size()));
    MWCharToChar(units.data(), narrow.data(), static_cast<uint32_t>(narrow.size()));
    MCharToWChar(text.data(), wide.data(), static_cast<uint32_t>(wide.size()));
    return 0;
}
