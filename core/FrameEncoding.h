// One frame of a framelist file as bytes: the encoders the whole-file savers (SaveNative,
// SaveIlda) use frame by frame, shared with writers that put out a file a frame at a time
// (TFramelistStream), so that both write the same bytes.
//
// Threads: any; the functions keep no state between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Anim.h"

namespace corva {

// Each appends one frame's bytes to out and returns an empty string, or the reason the format
// cannot hold the frame (the caller adds the file and frame). The frame must be rendered and
// loaded.
//
// Native: the point count and the records. keepColor is the setting of the same name.
std::string EncodeNativeFrame(const TFrameObj& f, TFramelistFormat format, bool keepColor,
                              std::vector<uint8_t>& out);
// ILDA: the colour table when colorTables (indexed formats only), then the 32-byte header, whose
// offset in out goes to *headerAt, then the records. frameCount goes to the header's total
// count; a writer that learns the count only at the end patches bytes 28-29 of every header.
std::string EncodeIldaFrame(const TFrameObj& f, int format, bool colorTables, const std::string& fileName,
                            int32_t frameNumber, int32_t frameCount, std::vector<uint8_t>& out,
                            size_t* headerAt = nullptr);
// ILDA: the header with no records that ends the file.
void EncodeIldaEnd(int format, const std::string& fileName, int32_t frameCount, std::vector<uint8_t>& out);

} // namespace corva
