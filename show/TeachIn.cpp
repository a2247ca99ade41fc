/*
 * Records a mouse path as timed positions and plays it back as an offset on an ITeachInTarget, and
 * stores it as a chunk payload. The constructor adds the path to its owner effect's TeachIns list,
 * and Detach or the destructor removes it. AddSample, Clear and ReadPayload change the samples
 * under the owner's TeachInLock when there is an owner. OffsetAt turns a time into an offset from
 * the first sample; Apply sends that offset to the target, and Restore clears it and moves the
 * target back by the path's final offset.
 */
#include "show/TeachIn.h"

#include <algorithm>
#include <mutex>

#include "core/FileIO.h"
#include "show/Effect.h"

namespace corva {

TTeachIn::TTeachIn(TEffect* owner, ITeachInTarget* target) : Target(target), Owner(owner) {
    if (owner) {
        std::lock_guard lock(owner->TeachInLock);
        owner->TeachIns.push_back(this);
    }
}

// Detach sets Owner to null, so calling Detach before destruction makes this second call return at
// once.
TTeachIn::~TTeachIn() {
    Detach();
}

void TTeachIn::Detach() {
    if (!Owner) return;
    std::lock_guard lock(Owner->TeachInLock);
    std::erase(Owner->TeachIns, this);
    Owner = nullptr;
}

namespace {
// Recording runs on the user-interface thread while the play thread applies the path.
std::unique_lock<std::mutex> LockOwner(TEffect* owner) {
    // Without an owner the lock is empty, so a path that belongs to no effect records and reads
    // with no locking.
    return owner ? std::unique_lock(owner->TeachInLock) : std::unique_lock<std::mutex>();
}
} // namespace

void TTeachIn::AddSample(int32_t x, int32_t y, int64_t time) {
    auto lock = LockOwner(Owner);
    // The first sample fixes the start time and the origin, and every offset is measured from that
    // origin.
    if (Samples.empty()) {
        FirstTime = time;
        OriginX = x;
        OriginY = y;
    }
    Samples.push_back({time, x, y});
    LastTime = time;
}

// Picks a sample by spreading the time span evenly over the sample indices, not by searching the
// sample times. For example, 5 samples with FirstTime 100, LastTime 300 and t 200 give i =
// 4·100/200 = 2.
TTeachIn::TOffset TTeachIn::OffsetAt(int64_t t) const {
    if (Samples.empty()) return {};
    const int64_t n = int64_t(Samples.size());
    int64_t i;
    if (t <= FirstTime)
        i = 0;
    else if (t >= LastTime)
        i = n - 1;
    else
        i = int64_t((double(n - 1) * double(t - FirstTime)) / double(LastTime - FirstTime));
    // Guards against the double arithmetic landing one past either end of the sample list.
    i = std::clamp<int64_t>(i, 0, n - 1);
    const TTimedPos& s = Samples[size_t(i)];
    return {s.X - OriginX, s.Y - OriginY};
}

void TTeachIn::Apply(int64_t time) {
    if (!Target) return;
    const TOffset o = OffsetAt(time);
    Target->SetTeachInOffset(o.Dx, o.Dy);
}

void TTeachIn::Restore() {
    if (!Target) return;
    Target->ClearTeachInOffset();
    // A time past LastTime selects the last sample, so the target goes back by the path's final
    // offset. The check keeps LastTime + 1 from overflowing.
    const TOffset o = OffsetAt(LastTime == INT64_MAX ? LastTime : LastTime + 1);
    Target->MoveBy(-o.Dx, -o.Dy);
}

void TTeachIn::Clear() {
    auto lock = LockOwner(Owner);
    ClearSamples();
}

// Takes no lock itself: Clear and ReadPayload call it while they already hold the owner's lock.
void TTeachIn::ClearSamples() {
    Samples.clear();
    FirstTime = LastTime = 0;
    OriginX = OriginY = 0;
}

namespace {
// Writes the value least significant byte first.
void PutI32(std::vector<uint8_t>& b, int32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}
void PutI64(std::vector<uint8_t>& b, int64_t v) {
    for (int i = 0; i < 8; ++i)
        b.push_back(uint8_t(uint64_t(v) >> (8 * i)));
}
int64_t GetI64(const uint8_t* p) {
    // Puts the 32-bit value at p in the low half and the one at p + 4 in the high half.
    return int64_t(uint64_t(LoadU32(p)) | (uint64_t(LoadU32(p + 4)) << 32));
}
} // namespace

std::vector<uint8_t> TTeachIn::WritePayload() const {
    std::vector<uint8_t> b;
    // 4 bytes of count, 16 per sample, then 8 each for FirstTime and LastTime: 20 + 16n.
    b.reserve(20 + 16 * Samples.size());
    PutI32(b, int32_t(Samples.size()));
    for (const auto& s : Samples) {
        PutI64(b, s.Time);
        PutI32(b, s.X);
        PutI32(b, s.Y);
    }
    PutI64(b, FirstTime);
    PutI64(b, LastTime);
    return b;
}

TResult TTeachIn::ReadPayload(const uint8_t* data, size_t size) {
    if (size < 20) return TResult::Fail("", 0, "teach-in chunk shorter than 20 bytes");
    const int32_t n = LoadI32(data);
    // The product is in 64 bits so that a huge count cannot wrap. For example, n = 3 needs 68
    // bytes.
    if (n < 0 || uint64_t(n) * 16 + 20 > size)
        return TResult::Fail("", 0, "teach-in sample count " + std::to_string(n) + " does not fit the chunk");
    // The lock is taken only after validation, so a rejected payload leaves the samples untouched.
    auto lock = LockOwner(Owner);
    ClearSamples();
    Samples.reserve(size_t(n));
    for (int32_t k = 0; k < n; ++k) {
        const uint8_t* p = data + 4 + 16 * size_t(k);
        Samples.push_back({GetI64(p), LoadI32(p + 8), LoadI32(p + 12)});
    }
    const uint8_t* tail = data + 4 + 16 * size_t(n);
    // The stored times are used as they are, not recomputed from the samples.
    FirstTime = GetI64(tail);
    LastTime = GetI64(tail + 8);
    if (!Samples.empty()) OriginX = Samples[0].X, OriginY = Samples[0].Y;
    return TResult::Success();
}

} // namespace corva
