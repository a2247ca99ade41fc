#include "music/CdTime.h"

#include <cctype>
#include <filesystem>

namespace corva {

int32_t CdTrackFromName(const std::string& file) {
    // Only the file name: the folder of a CD ("/media/cdrom0/") may carry digits of its own.
    const std::string name = std::filesystem::path(file).filename().string();
    size_t i = 0;
    while (i < name.size() && !std::isdigit(static_cast<unsigned char>(name[i])))
        ++i;
    int32_t track = 0;
    for (; i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])); ++i) {
        track = track * 10 + (name[i] - '0');
        if (track > 99) return 0; // a CD holds at most 99 tracks
    }
    return track;
}

} // namespace corva
