// Teach-in: a movement path recorded with the mouse while the show plays, which then moves an
// editor object along the path as the show time passes.
//
// The editor object owns its path (the effect that plays it holds a reference); destroying either
// side unlinks the other. Apply runs where the effect is prepared (the play thread during
// playback) and writes the target's offset, so the target keeps that offset in atomics.
#pragma once

#include <cstdint>
#include <vector>

#include "core/Result.h"

namespace corva {

class TEffect;

// What a teach-in needs of the editor object it moves.
class ITeachInTarget {
public:
    virtual ~ITeachInTarget() = default;
    // Called from the play thread while the editor may draw the object.
    virtual void SetTeachInOffset(int32_t dx, int32_t dy) = 0;
    virtual void ClearTeachInOffset() = 0;
    virtual void MoveBy(int32_t dx, int32_t dy) = 0;
};

struct TTimedPos {
    int64_t Time = 0;
    int32_t X = 0, Y = 0;
};

class TTeachIn {
public:
    // Chunk tag in the editor document.
    static constexpr int32_t ChunkTag = 1500;

    // Joins owner's TeachIns (when given).
    TTeachIn(TEffect* owner, ITeachInTarget* target);
    ~TTeachIn();
    TTeachIn(const TTeachIn&) = delete;
    TTeachIn& operator=(const TTeachIn&) = delete;

    void AddSample(int32_t x, int32_t y, int64_t time);
    struct TOffset {
        int32_t Dx = 0, Dy = 0;
    };
    TOffset OffsetAt(int64_t time) const;
    void Apply(int64_t time);
    // The owner applies the path under its TeachInLock; AddSample, Clear and ReadPayload take it too.
    // Clears the target's offset and moves it back by the offset after the path's end.
    void Restore();
    void Clear();
    // Leaves the owner's list (the effect is going away or the path moves to another effect).
    void Detach();

    // The chunk payload: n, the samples (i64 time, i32 x, i32 y), FirstTime, LastTime.
    std::vector<uint8_t> WritePayload() const;
    // Reads a payload of the given size; a count that does not fit the size fails and changes
    // nothing.
    TResult ReadPayload(const uint8_t* data, size_t size);

    ITeachInTarget* Target = nullptr;
    std::vector<TTimedPos> Samples;
    TEffect* Owner = nullptr;
    int64_t FirstTime = 0, LastTime = 0;
    int32_t OriginX = 0, OriginY = 0;
    int64_t TimeOffset = 0;

private:
    void ClearSamples();
};

} // namespace corva
