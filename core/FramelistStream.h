// Writing a framelist file one frame at a time, for output too long to hold in memory (a show
// recorded to a file): the frame counts that the formats keep in front of the frames are written
// when the file is committed. The frames are encoded by the savers' own per-frame encoders
// (EncodeNativeFrame, EncodeIldaFrame), so the bytes are those TAnim::SaveToFile writes for the
// same frames.
//
// Threads: one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Anim.h"
#include "core/FileIO.h"
#include "core/Result.h"

namespace corva {

class TFramelistStream {
public:
    // True when file's format can be written a frame at a time: every name but an editor
    // document's (.FRA).
    static bool Streams(const std::string& file);

    // The format follows the name as for TAnim::SaveToFile (a name without one gets ".fla");
    // ildaFormat and colorTables are TAnim's IldaFormat and HasColorTable.
    TResult Open(const std::string& file, int ildaFormat = 0, bool colorTables = false);
    // Appends one frame; the first failure is kept and returned from here on and by Commit.
    TResult Put(const TFrameObj& frame);
    // Writes the counts and replaces the target; without Commit the target stays as it was.
    TResult Commit();
    int32_t Frames() const { return frames_; }
    const std::string& FileName() const { return name_; }

private:
    TResult PutNative(const TFrameObj& f);
    TResult PutIlda(const TFrameObj& f);
    TResult Fail(int64_t offset, const std::string& what);

    TAtomicFile out_;
    std::string name_;
    TFramelistFormat format_ = TFramelistFormat::None;
    int ilda_ = 0;
    bool colorTables_ = false;
    bool keepColor_ = false;
    int32_t frames_ = 0;
    TResult failed_;
    // Where each ILDA frame header starts: each carries the total count (8 bytes a frame).
    std::vector<int64_t> headers_;
    // One frame's bytes, kept between frames so that its room is reused.
    std::vector<uint8_t> scratch_;
};

} // namespace corva
