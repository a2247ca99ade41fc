// The native framelist files: 11-byte records (.FLX, .FLC, .FLA) and 32-bit records (.FLM).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "core/Anim.h"
#include "core/FrameEncoding.h"
#include "core/Progress.h"
#include "core/Settings.h"

namespace corva {
namespace {

constexpr int64_t kRecord11 = 11;
constexpr int64_t kRecordM = 4;
// A blanked first record nearer the origin than this (in file units) stands for the centre.
constexpr int32_t kOriginBlank = 200;
// The most points one blanked move between two records adds. Corner to corner, the laser space
// is 71 steps of 100 units across (72 for the 11-byte formats, whose x and y reach 4187); a damaged
// file's points can lie millions of units outside it, and such a move is made in longer steps
// instead of turning each record into hundreds of points.
constexpr int64_t kMoveSteps = 75;
// The extra emissions a marked point (status 2 or 3) gets when read.
constexpr uint8_t kMarkedRepeat11 = 4;
constexpr uint8_t kMarkedRepeatM = 1;

bool IsElevenByte(TFramelistFormat f) {
    return f == TFramelistFormat::FLX || f == TFramelistFormat::FLC || f == TFramelistFormat::FLA;
}

float ClampCoord(float v) {
    if (!(v >= 0)) return 0; // also NaN
    return v > 4095 ? 4095.0f : v;
}

std::string FrameText(int32_t i) { return "frame " + std::to_string(i) + ": "; }

// A decoder's position.
struct TPosition {
    float X, Y, Z;
};

int64_t MoveStepCount(const TPosition& from, const TPosition& to) {
    return BlankMoveStepCount(double(to.X) - from.X, double(to.Y) - from.Y, double(to.Z) - from.Z,
                              kMoveSteps);
}

// Makes the blanked move from → to, giving each step's point to step(x, y, z); returns where the
// move ends.
template <class TStep> TPosition MoveSteps(const TPosition& from, const TPosition& to, TStep&& step) {
    if (MoveStepCount(from, to) == 0) return from;
    TVector at(from.X, from.Y, from.Z, 1);
    BlankMoveSteps(at, TVector(to.X, to.Y, to.Z, 1), kMoveSteps, step);
    return {at.X, at.Y, at.Z};
}

// Where a decoder's points go: appended to a frame, which LoadRecords sizes beforehand.
struct TFrameOut {
    TFrameObj& Frame;
    void Point(uint8_t status, uint8_t repeat, float x, float y, float z, uint8_t r, uint8_t g, uint8_t b) {
        const TFramePoint p{x, y, z, r, g, b, uint8_t(status != 0 ? 255 : 0), status, repeat, 0};
        if (Frame.Count + 1 < Frame.Capacity())
            Frame.Points[size_t(Frame.Count++)] = p;
        else
            Frame.AddPoint(status, repeat, x, y, z, r, g, b, p.Intensity);
    }
    TPosition BlankMove(const TPosition& from, const TPosition& to) {
        return MoveSteps(from, to, [this](float x, float y, float z) { Point(0, 0, x, y, z, 0, 0, 0); });
    }
};

// A decoder output that counts the points. Where a blanked move ends does not matter: the decoder
// moves on from the record's own point.
struct TCountOut {
    int64_t Points = 0;
    void Point(uint8_t, uint8_t, float, float, float, uint8_t, uint8_t, uint8_t) { ++Points; }
    TPosition BlankMove(const TPosition& from, const TPosition& to) {
        Points += MoveStepCount(from, to);
        return from;
    }
};

// Gives the points of one frame's records, with the blanked moves out of and back to the centre
// that every native frame gets, to an output (TFrameOut when loading).
//
// The writer runs copies of the decoder with outputs that compare the points with the frame it
// writes, to find the records that read back as that frame, so reading and writing cannot drift
// apart.
class TNativeDecoder {
public:
    explicit TNativeDecoder(TFramelistFormat format) : format_(format) {}
    const TPosition& Prev() const { return prev_; }
    bool PrevBlank() const { return prevBlank_; }

    template <class TOut>
    void Point(TOut& out, int64_t k, int32_t rawX, int32_t rawY, int32_t rawZ, uint8_t r, uint8_t g,
               uint8_t b, uint8_t s) {
        const bool eleven = IsElevenByte(format_);
        const uint8_t rpt = (s == 2 || s == 3) ? (eleven ? kMarkedRepeat11 : kMarkedRepeatM) : 0;
        if (k == 0 && s == 0 && rawX < kOriginBlank && rawY < kOriginBlank) {
            out.Point(0, 2, 2048, 2048, 2048, 0, 0, 0);
            return;
        }
        const float x = float(eleven ? FileToCoord11(rawX) : FileToCoordM(rawX));
        const float y = float(eleven ? FileToCoord11(rawY) : FileToCoordM(rawY));
        const bool ownZ = format_ == TFramelistFormat::FLC || format_ == TFramelistFormat::FLA;
        const float z = ownZ ? float(rawZ) : 2048.0f;
        if (!ownZ) r = 0, g = 255, b = 0;
        if (prevBlank_) {
            const TPosition end = out.BlankMove(prev_, TPosition{x, y, z});
            // A blanked dwell at the start of a marked stroke.
            if (s > 1)
                out.Point(0, 1, float(Nearest(end.X)), float(Nearest(end.Y)), float(Nearest(end.Z)), 0, 0, 0);
        }
        prevBlank_ = s == 0;
        prev_ = {x, y, z};
        out.Point(s, rpt, float(Nearest(x)), float(Nearest(y)), float(Nearest(z)), r, g, b);
    }

    template <class TOut>
    void Finish(TOut& out) {
        out.BlankMove(prev_, TPosition{2048, 2048, 2048});
        out.Point(0, 2, 2048, 2048, 2048, 0, 0, 0);
    }

private:
    TFramelistFormat format_;
    // The last record's point, where a blanked move after it starts.
    TPosition prev_{2048, 2048, 2048};
    bool prevBlank_ = true;
};

// Decodes a frame's records (each(decoder, output) gives them to a decoder in order) into the frame,
// counting its points first so that the frame is sized once.
template <class TEach>
TResult LoadRecords(TReadFile& file, TFrameInfos& e, TFramelistFormat format, int64_t at, TEach&& each) {
    TFrameObj& f = *e.Frame;
    TNativeDecoder counter(format);
    TCountOut count;
    each(counter, count);
    counter.Finish(count);
    // Room for one more, as a frame grown point by point has.
    if (count.Points < INT32_MAX && f.Capacity() < count.Points + 1) {
        try {
            f.Points.resize(size_t(count.Points + 1));
        } catch (const std::bad_alloc&) {
            return TResult::Fail(file.Path(), at, FrameText(e.Index) + "out of memory");
        }
    }
    TNativeDecoder dec(format);
    TFrameOut out{f};
    each(dec, out);
    dec.Finish(out);
    return TResult::Success();
}

TResult LoadFrame11(TReadFile& file, TFrameInfos& e, TFramelistFormat format) {
    const int64_t bytes = int64_t(e.Count) * kRecord11;
    std::vector<uint8_t> data(static_cast<size_t>(bytes));
    TResult why;
    const int64_t at = int64_t(e.Offset) * kRecord11;
    if (e.Count > 0 && !file.ReadAt(at, data.data(), data.size(), &why)) return why;
    return LoadRecords(file, e, format, at, [&](TNativeDecoder& dec, auto& out) {
        for (int32_t k = 0; k < e.Count; ++k) {
            const uint8_t* p = data.data() + size_t(k) * kRecord11;
            dec.Point(out, k, LoadU16(p), LoadU16(p + 2), LoadU16(p + 4), p[6], p[7], p[8], p[9]);
        }
    });
}

TResult LoadFrameM(TReadFile& file, TFrameInfos& e) {
    const int64_t bytes = int64_t(e.Count) * 3 * kRecordM;
    std::vector<uint8_t> data(static_cast<size_t>(bytes));
    TResult why;
    const int64_t at = int64_t(e.Offset) * kRecordM;
    if (e.Count > 0 && !file.ReadAt(at, data.data(), data.size(), &why)) return why;
    return LoadRecords(file, e, TFramelistFormat::FLM, at, [&](TNativeDecoder& dec, auto& out) {
        for (int32_t k = 0; k < e.Count; ++k) {
            const uint8_t* p = data.data() + size_t(k) * 3 * kRecordM;
            const int32_t s = LoadI32(p);
            dec.Point(out, k, LoadI32(p + 4), LoadI32(p + 8), 2048, 0, 255, 0,
                      uint8_t(std::clamp(s, 0, 255)));
        }
    });
}

void RenderIfDirty(TFrameObj& f) {
    if (f.Dirty.load() && f.Render) f.Render(f.SourceScene, nullptr);
}

// Point records as written: file values of x and y, z, colour, status, and how many identical
// copies go to the file.
struct TNativeRecord {
    int32_t X = 0, Y = 0, Z = 0;
    uint8_t R = 0, G = 0, B = 0, Status = 0;
    int32_t Times = 1;
    int32_t Point = 0; // the frame point it comes from
};

bool SamePoint(const TFramePoint& a, const TFramePoint& b) {
    // Reserved is never interpreted and no file holds it.
    return a.X == b.X && a.Y == b.Y && a.Z == b.Z && a.R == b.R && a.G == b.G && a.B == b.B &&
           a.Intensity == b.Intensity && a.Status == b.Status && a.Repeat == b.Repeat;
}

// A decoder output that compares the points with the ones a frame holds from a given point on.
class TMatchOut {
public:
    TMatchOut(const TFramePoint* expect, int32_t count) : p_(expect), n_(count) {}
    // Every expected point came, and nothing else.
    bool Matched() const { return ok_ && at_ == n_; }

    void Point(uint8_t status, uint8_t repeat, float x, float y, float z, uint8_t r, uint8_t g, uint8_t b) {
        const TFramePoint q{x, y, z, r, g, b, uint8_t(status != 0 ? 255 : 0), status, repeat, 0};
        ok_ = ok_ && at_ < n_ && SamePoint(p_[at_], q);
        ++at_;
    }
    TPosition BlankMove(const TPosition& from, const TPosition& to) {
        if (!ok_) return from; // no match any more, whatever follows
        return MoveSteps(from, to, [this](float x, float y, float z) { Point(0, 0, x, y, z, 0, 0, 0); });
    }

private:
    const TFramePoint* p_;
    int32_t n_;
    int32_t at_ = 0;
    bool ok_ = true;
};

// A decoder output that only lets the decoder's position advance. Where a blanked move ends does
// not matter then: the decoder moves on from the record's own point.
struct TSkipOut {
    void Point(uint8_t, uint8_t, float, float, float, uint8_t, uint8_t, uint8_t) {}
    TPosition BlankMove(const TPosition& from, const TPosition&) { return from; }
};

// Finds the records that the native loader reads back as the given frame. The loader adds blanked
// moves after blanked records, a dwell before marked strokes and a closing move to the centre;
// points it would add are not written again, so a loaded frame saved and loaded once more comes
// back point for point and the file does not grow. Points the format cannot hold as they are
// (other repeats, marks without their dwell, colour in .FLX) are written as before: each copy of
// a repeated point as its own record.
//
// The records' bytes go straight to the end of the output as each record is found: a frame may
// hold tens of thousands of them.
class TNativeEncoder {
public:
    TNativeEncoder(const TFrameObj& frame, TFramelistFormat format, bool keepColor, std::vector<uint8_t>& out)
        : p_(frame.Points.data()), n_(frame.Count), eleven_(IsElevenByte(format)), state_(format),
          bytes_(out) {
        // The colour of the first visible point leads in .FLC and .FLA, on the blanked records before it.
        for (int32_t k = 0; keepColor && k < n_ && firstVisible_ < 0; ++k)
            if (p_[k].Status != 0) firstVisible_ = k;
    }

    // Appends the records; returns how many were written, each copy of a repeated one counted.
    int64_t Encode() {
        const size_t size = RecordSize();
        at_ = bytes_.size();
        // Every record stands for one point at least, and most for exactly one.
        bytes_.resize(at_ + size_t(std::max(n_, 0)) * size);
        int32_t i = 0;
        while (i < n_ && !Tail(i))
            if (!Record(i)) Fallback(i);
        bytes_.resize(at_);
        return k_;
    }

private:
    uint8_t MarkedRepeat() const { return eleven_ ? kMarkedRepeat11 : kMarkedRepeatM; }

    size_t RecordSize() const { return eleven_ ? size_t(kRecord11) : size_t(3 * kRecordM); }

    // The candidate record for point j.
    TNativeRecord& RecordOf(int32_t j, uint8_t status) {
        const TFramePoint& q = p_[j];
        TNativeRecord& r = cand_;
        r.X = eleven_ ? CoordToFile11(q.X) : CoordToFileM(q.X);
        r.Y = eleven_ ? CoordToFile11(q.Y) : CoordToFileM(q.Y);
        r.Z = int32_t(Nearest(ClampCoord(q.Z)));
        r.R = q.R, r.G = q.G, r.B = q.B;
        r.Status = status;
        r.Times = 1;
        r.Point = j;
        return r;
    }

    // The rest of the frame is the closing move the loader adds.
    bool Tail(int32_t i) {
        if (n_ - i > kMoveSteps + 1) return false;
        if (n_ - i != MoveStepCount(state_.Prev(), TPosition{2048, 2048, 2048}) + 1) return false;
        TNativeDecoder d = state_;
        TMatchOut match(p_ + i, n_ - i);
        d.Finish(match);
        return match.Matched();
    }

    // One record that reads back as points i..j, the points before j being what the loader adds.
    bool Record(int32_t& i) {
        if (k_ == 0 && Try(RecordOrigin(i), i, 1)) return true;
        // The records that can end at j, longest first. Without a blanked record before, only i.
        // After one, j is i (no move) or i + 1 (the dwell of a marked stroke), or the record ends a
        // blanked move of two or more steps that starts at i: then j follows the move's last point,
        // after the dwell or not.
        int32_t ends[4];
        int32_t count = 0;
        if (state_.PrevBlank()) {
            if (const int32_t last = MoveEnd(i); last > i) {
                ends[count++] = last + 2;
                ends[count++] = last + 1;
            }
            ends[count++] = i + 1;
        }
        ends[count++] = i;
        for (int32_t c = 0; c < count; ++c) {
            const int32_t j = ends[c];
            if (j >= n_) continue;
            const TFramePoint& q = p_[j];
            const bool marked = q.Status == 2 || q.Status == 3;
            if (q.Repeat != (marked ? MarkedRepeat() : 0)) continue;
            if (state_.PrevBlank()) {
                // Every status above 1 gets the dwell; only 2 and 3 get the repeats.
                const int64_t added =
                    MoveStepCount(state_.Prev(), TPosition{q.X, q.Y, q.Z}) + (q.Status > 1 ? 1 : 0);
                if (j - i != added) continue;
            }
            if (Try(RecordOf(j, q.Status), i, j - i + 1)) return true;
        }
        return false;
    }

    // The last point of the blanked move of two or more steps that may start at point i, or -1.
    //
    // The loader makes a move of n steps (2 or more) in steps of its length over n, 75 to 125 long
    // unless the move is cut to kMoveSteps; longer steps are not looked for. Each point is the
    // running position cut to a whole number, and the decoder's positions are whole numbers far
    // inside the float range, so point i lies within one unit of the first step in every coordinate
    // (73 to 127 long), and each point after it within two units of a step from the one before:
    // within three units of point i's own offset. The record's point, or the dwell before it, lies
    // within one unit of the move's last point, so the run of such steps from i ends there.
    int32_t MoveEnd(int32_t i) const {
        const TPosition& from = state_.Prev();
        const TFramePoint& first = p_[i];
        const double sx = double(first.X) - from.X, sy = double(first.Y) - from.Y,
                     sz = double(first.Z) - from.Z;
        const double d2 = sx * sx + sy * sy + sz * sz;
        if (!(d2 >= 73.0 * 73.0 && d2 <= 127.0 * 127.0)) return -1; // also a NaN
        // A move has at most kMoveSteps points.
        const int32_t limit = int32_t(std::min<int64_t>(n_ - 1, int64_t(i) + kMoveSteps - 1));
        int32_t last = i;
        while (last < limit) {
            const TFramePoint& a = p_[last];
            const TFramePoint& b = p_[last + 1];
            if (!(std::fabs(double(b.X) - a.X - sx) <= 3 && std::fabs(double(b.Y) - a.Y - sy) <= 3 &&
                  std::fabs(double(b.Z) - a.Z - sz) <= 3))
                break;
            ++last;
        }
        return last > i ? last : -1;
    }

    // The first record at the origin, which the loader reads as a blanked centre point.
    TNativeRecord& RecordOrigin(int32_t i) {
        TNativeRecord& r = cand_;
        r.X = r.Y = r.Z = 0;
        r.R = r.G = r.B = r.Status = 0;
        r.Times = 1;
        r.Point = i;
        return r;
    }

    bool Try(const TNativeRecord& r, int32_t& i, int32_t len) {
        TNativeDecoder d = state_;
        TMatchOut match(p_ + i, len);
        d.Point(match, k_, r.X, r.Y, r.Z, r.R, r.G, r.B, r.Status);
        if (!match.Matched()) return false;
        state_ = d;
        Keep(r);
        ++k_;
        i += len;
        return true;
    }

    void Fallback(int32_t& i) {
        const TFramePoint& q = p_[i];
        TNativeRecord& r = RecordOf(i, eleven_ && q.Status > 1 ? 1 : q.Status);
        r.Times = eleven_ || q.Status < 2 ? q.Repeat + 1 : 1;
        TSkipOut skip;
        for (int32_t t = 0; t < r.Times; ++t)
            state_.Point(skip, k_++, r.X, r.Y, r.Z, r.R, r.G, r.B, r.Status);
        Keep(r);
        ++i;
    }

    // Writes the record's copies after the ones before.
    void Keep(const TNativeRecord& r) {
        const size_t size = RecordSize();
        if (at_ + size_t(r.Times) * size > bytes_.size())
            bytes_.resize(std::max(bytes_.size() * 2, at_ + size_t(r.Times) * size));
        uint8_t* w = bytes_.data() + at_;
        at_ += size_t(r.Times) * size;
        if (!eleven_) {
            for (int32_t rep = 0; rep < r.Times; ++rep, w += size) {
                Put32(w, r.Status);
                Put32(w + 4, r.X);
                Put32(w + 8, r.Y);
            }
            return;
        }
        const bool lead = firstVisible_ > r.Point;
        const TFramePoint& c = p_[lead ? firstVisible_ : r.Point];
        const uint8_t red = lead ? c.R : r.R, green = lead ? c.G : r.G, blue = lead ? c.B : r.B;
        for (int32_t rep = 0; rep < r.Times; ++rep, w += size) {
            // Byte by byte: a record is too short to be worth a copy call.
            w[0] = uint8_t(r.X), w[1] = uint8_t(r.X >> 8);
            w[2] = uint8_t(r.Y), w[3] = uint8_t(r.Y >> 8);
            w[4] = uint8_t(r.Z), w[5] = uint8_t(r.Z >> 8);
            w[6] = red, w[7] = green, w[8] = blue;
            w[9] = r.Status;
            w[10] = 0;
        }
    }

    static void Put32(uint8_t* w, int32_t v) {
        const auto u = uint32_t(v);
        w[0] = uint8_t(u), w[1] = uint8_t(u >> 8), w[2] = uint8_t(u >> 16), w[3] = uint8_t(u >> 24);
    }

    const TFramePoint* p_;
    int32_t n_;
    bool eleven_;
    TNativeDecoder state_;
    TNativeRecord cand_;
    std::vector<uint8_t>& bytes_;
    size_t at_ = 0; // where the next record goes
    int32_t firstVisible_ = -1;
    int64_t k_ = 0; // records so far, each copy of a repeated one counted
};

} // namespace

// The readers give whole coordinates; a fraction is dropped, as the editor's render drops it. The
// file units are finer than a coordinate unit, so each coordinate is written as the smallest file
// value that reads back as that coordinate.
int32_t CoordToFile11(float v) {
    // Worked out once for each of the 4096 coordinates: the writer asks for two per point.
    static const std::array<int32_t, 4096> files = [] {
        std::array<int32_t, 4096> t{};
        for (int32_t c = 0; c < 4096; ++c) {
            int32_t file = std::max<int32_t>(0, int32_t(double(c) / 15.6 * 1000000.0 / 4096.0) - 2);
            while (FileToCoord11(file) < c)
                ++file;
            t[size_t(c)] = file;
        }
        return t;
    }();
    return files[size_t(Truncate(double(ClampCoord(v))))];
}
int32_t FileToCoord11(int32_t file) { return int32_t(Truncate(double(file) * 15.6) * 4096 / 1000000); }
int32_t CoordToFileM(float v) {
    const int64_t c = Truncate(double(ClampCoord(v)));
    return int32_t((c * 1000000 + 4095) / 4096);
}
int32_t FileToCoordM(int32_t file) { return int32_t(int64_t(file) * 4096 / 1000000); }

TResult LoadNative(TAnim& anim, const std::string& fileName, TFramelistFormat format) {
    anim.Clear();
    anim.FrameInfo.reset();
    anim.FileName = fileName;
    TReadFile file;
    TResult r = file.Open(fileName);
    if (!r) return r;
    return LoadNative(anim, file, fileName, format);
}

TResult LoadNative(TAnim& anim, TReadFile& file, const std::string& fileName, TFramelistFormat format) {
    const bool eleven = IsElevenByte(format);
    const int64_t rec = eleven ? kRecord11 : kRecordM;
    anim.Clear();
    anim.FrameInfo.reset();
    anim.FileName = fileName;
    TResult r;
    const int64_t records = file.Size() / rec;
    uint8_t buf[11];

    int64_t frameCount = 0;
    int64_t next = 0; // record number of the next frame header
    if (eleven) {
        const int64_t headers = format == TFramelistFormat::FLA ? 2 : 1;
        if (records < headers)
            return TResult::Fail(fileName, 0, file.Size() == 0 ? "empty file" : "file too short for its header");
        if (!file.ReadAt((headers - 1) * rec, buf, 11, &r)) return r;
        frameCount = LoadU16(buf);
        next = headers;
    } else {
        if (records < 1) return TResult::Fail(fileName, 0, file.Size() == 0 ? "empty file" : "file too short for its header");
        if (!file.ReadAt(0, buf, 4, &r)) return r;
        frameCount = LoadI32(buf);
        if (frameCount < 0) return TResult::Fail(fileName, 0, "negative frame count " + std::to_string(frameCount));
        next = 1;
    }
    // Every frame needs at least its header record.
    if (frameCount > records - next)
        return TResult::Fail(fileName, 0,
                             "frame count " + std::to_string(frameCount) + " but the file holds at most " +
                                 std::to_string(std::max<int64_t>(0, records - next)) + " frames");

    auto info = std::make_unique<TFrameInfo>(int32_t(frameCount));
    info->FileName = fileName;
    info->Identity = file.Identity();
    info->Bytes = file.Bytes();
    anim.Frames.reserve(size_t(frameCount));
    for (int64_t i = 0; i < frameCount; ++i) {
        if (HasProgress()) ReportProgress(int((i + 1) * 100 / frameCount));
        const int64_t at = next * rec;
        if (next >= records || !file.ReadAt(at, buf, size_t(rec), &r))
            return TResult::Fail(fileName, at, FrameText(int32_t(i)) + "header beyond the end of the file");
        int64_t n = eleven ? int64_t(LoadU16(buf)) : int64_t(LoadI32(buf));
        if (n < 0) return TResult::Fail(fileName, at, FrameText(int32_t(i)) + "negative point count " + std::to_string(n));
        const int64_t perPoint = eleven ? 1 : 3;
        if (n * perPoint > records - next - 1)
            return TResult::Fail(fileName, at,
                                 FrameText(int32_t(i)) + std::to_string(n) + " points, but only " +
                                     std::to_string((records - next - 1) / perPoint) + " are left in the file");
        TFrameObj* f = anim.AddFrame();
        f->Loaded.store(false);
        f->FrameInfo = info.get();
        f->InfoIndex = int32_t(i);
        TFrameInfos& e = info->Items[size_t(i)];
        e.Offset = int32_t(next + 1);
        e.Count = int32_t(n);
        e.Frame = f;
        e.Index = int32_t(i);
        next += 1 + n * perPoint;
    }
    info->Loader = [format](TReadFile& f, TFrameInfos& e, int32_t& inserted) {
        inserted = 0;
        return IsElevenByte(format) ? LoadFrame11(f, e, format) : LoadFrameM(f, e);
    };
    anim.FrameInfo = std::move(info);
    if (HasProgress()) ReportProgress(0);
    return TResult::Success();
}

std::string EncodeNativeFrame(const TFrameObj& f, TFramelistFormat format, bool keepColor,
                              std::vector<uint8_t>& out) {
    const bool eleven = IsElevenByte(format);
    // The header, which holds the number of records, goes before them once they are counted.
    const size_t at = out.size();
    out.resize(at + (eleven ? size_t(kRecord11) : 4));
    const int64_t n = TNativeEncoder(f, format, keepColor, out).Encode();
    uint8_t* w = out.data() + at;
    if (!eleven) {
        const auto u = uint32_t(int32_t(n));
        w[0] = uint8_t(u), w[1] = uint8_t(u >> 8), w[2] = uint8_t(u >> 16), w[3] = uint8_t(u >> 24);
        return {};
    }
    if (n > 65535) {
        out.resize(at);
        return std::to_string(n) + " point records (with repeats): this format holds at most 65535 per frame";
    }
    w[0] = uint8_t(n), w[1] = uint8_t(n >> 8);
    return {};
}

TResult SaveNative(TAnim& anim, const std::string& fileName, TFramelistFormat format) {
    const int32_t count = anim.GetFrameCount();
    if (IsElevenByte(format) && count > 65535)
        return TResult::Fail(fileName, -1,
                             std::to_string(count) + " frames: this format holds at most 65535");
    TAtomicFile out;
    TResult r = out.Open(fileName);
    if (!r) return r;
    return SaveNative(anim, out, fileName, format);
}

TResult SaveNative(TAnim& anim, TAtomicFile& out, const std::string& fileName, TFramelistFormat format) {
    const int32_t count = anim.GetFrameCount();
    if (IsElevenByte(format) && count > 65535)
        return TResult::Fail(fileName, -1,
                             std::to_string(count) + " frames: this format holds at most 65535");
    if (IsElevenByte(format)) {
        const int headers = format == TFramelistFormat::FLA ? 2 : 1;
        for (int h = 0; h < headers; ++h) {
            out.WriteU16(uint16_t(count));
            out.WriteZeros(9);
        }
    } else {
        out.WriteI32(count);
    }
    const bool keepColor = Settings().keepcolor;
    std::vector<uint8_t> bytes;
    for (int32_t i = 0; i < count; ++i) {
        TFrameObj& f = *anim.Frames[size_t(i)];
        RenderIfDirty(f);
        if (!f.EnsureLoaded())
            return TResult::Fail(fileName, out.Position(), FrameText(i) + "could not be loaded");
        bytes.clear();
        const std::string why = EncodeNativeFrame(f, format, keepColor, bytes);
        if (!why.empty()) return TResult::Fail(fileName, out.Position(), FrameText(i) + why);
        if (HasProgress()) ReportProgress(int((int64_t(i) + 1) * 100 / count));
        out.Write(bytes.data(), bytes.size());
    }
    if (HasProgress()) ReportProgress(0);
    return out.Commit();
}

} // namespace corva
