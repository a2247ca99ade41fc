// The native framelist files: 11-byte records (.FLX, .FLC, .FLA) and 32-bit records (.FLM).
#include <algorithm>
#include <cmath>

#include "core/Anim.h"
#include "core/Progress.h"
#include "core/Settings.h"

namespace corva {
namespace {

constexpr int64_t kRecord11 = 11;
constexpr int64_t kRecordM = 4;

bool IsElevenByte(TFramelistFormat f) {
    return f == TFramelistFormat::FLX || f == TFramelistFormat::FLC || f == TFramelistFormat::FLA;
}

float ClampCoord(float v) {
    if (!(v >= 0)) return 0; // also NaN
    return v > 4095 ? 4095.0f : v;
}

std::string FrameText(int32_t i) { return "frame " + std::to_string(i) + ": "; }

// Appends the points of one frame's records, with the blanked moves out of and back to the
// centre that every native frame gets.
class TNativeDecoder {
public:
    TNativeDecoder(TFrameObj& frame, TFramelistFormat format) : f_(frame), format_(format) {}

    void Point(int32_t k, int32_t rawX, int32_t rawY, int32_t rawZ, uint8_t r, uint8_t g, uint8_t b, uint8_t s) {
        const bool eleven = IsElevenByte(format_);
        const uint8_t rpt = (s == 2 || s == 3) ? (eleven ? 4 : 1) : 0;
        if (k == 0 && s == 0 && rawX < 200 && rawY < 200) {
            f_.AddMonoPoint(0, 2, 2048, 2048, 2048);
            return;
        }
        const float x = float(eleven ? FileToCoord11(rawX) : FileToCoordM(rawX));
        const float y = float(eleven ? FileToCoord11(rawY) : FileToCoordM(rawY));
        const bool ownZ = format_ == TFramelistFormat::FLC || format_ == TFramelistFormat::FLA;
        const float z = ownZ ? float(rawZ) : 2048.0f;
        if (!ownZ) r = 0, g = 255, b = 0;
        TVector p(x, y, z, 1);
        if (prevBlank_) {
            f_.AddBlankMove(prev_, p);
            if (s > 1)
                f_.AddPoint(0, 1, float(Nearest(prev_.X)), float(Nearest(prev_.Y)), float(Nearest(prev_.Z)), 0, 0, 0, 0);
        }
        prevBlank_ = s == 0;
        prev_ = p;
        f_.AddColorPoint(s, rpt, float(Nearest(x)), float(Nearest(y)), float(Nearest(z)), r, g, b);
    }

    void Finish() {
        f_.AddBlankMove(prev_, TVector(2048, 2048, 2048, 1));
        f_.AddMonoPoint(0, 2, 2048, 2048, 2048);
    }

private:
    TFrameObj& f_;
    TFramelistFormat format_;
    TVector prev_{2048, 2048, 2048, 1};
    bool prevBlank_ = true;
};

TResult LoadFrame11(TReadFile& file, TFrameInfos& e, TFramelistFormat format) {
    const int64_t bytes = int64_t(e.Count) * kRecord11;
    std::vector<uint8_t> data(static_cast<size_t>(bytes));
    TResult why;
    if (e.Count > 0 && !file.ReadAt(int64_t(e.Offset) * kRecord11, data.data(), data.size(), &why)) return why;
    TNativeDecoder dec(*e.Frame, format);
    for (int32_t k = 0; k < e.Count; ++k) {
        const uint8_t* p = data.data() + size_t(k) * kRecord11;
        dec.Point(k, LoadU16(p), LoadU16(p + 2), LoadU16(p + 4), p[6], p[7], p[8], p[9]);
    }
    dec.Finish();
    return TResult::Success();
}

TResult LoadFrameM(TReadFile& file, TFrameInfos& e) {
    const int64_t bytes = int64_t(e.Count) * 3 * kRecordM;
    std::vector<uint8_t> data(static_cast<size_t>(bytes));
    TResult why;
    if (e.Count > 0 && !file.ReadAt(int64_t(e.Offset) * kRecordM, data.data(), data.size(), &why)) return why;
    TNativeDecoder dec(*e.Frame, TFramelistFormat::FLM);
    for (int32_t k = 0; k < e.Count; ++k) {
        const uint8_t* p = data.data() + size_t(k) * 3 * kRecordM;
        const int32_t s = LoadI32(p);
        dec.Point(k, LoadI32(p + 4), LoadI32(p + 8), 2048, 0, 255, 0, uint8_t(std::clamp(s, 0, 255)));
    }
    dec.Finish();
    return TResult::Success();
}

void RenderIfDirty(TFrameObj& f) {
    if (f.Dirty.load() && f.Render) f.Render(f.SourceScene, nullptr);
}

} // namespace

int32_t CoordToFile11(float v) { return int32_t(Truncate(double(ClampCoord(v)) / 15.6 * 1000000.0 / 4096.0)); }
int32_t FileToCoord11(int32_t file) { return int32_t(Truncate(double(file) * 15.6) * 4096 / 1000000); }
int32_t CoordToFileM(float v) { return int32_t(Truncate(double(ClampCoord(v)) * 1000000.0 / 4096.0)); }
int32_t FileToCoordM(int32_t file) { return int32_t(int64_t(file) * 4096 / 1000000); }

TResult LoadNative(TAnim& anim, const std::string& fileName, TFramelistFormat format) {
    const bool eleven = IsElevenByte(format);
    const int64_t rec = eleven ? kRecord11 : kRecordM;
    anim.Clear();
    anim.FrameInfo.reset();
    anim.FileName = fileName;

    TReadFile file;
    TResult r = file.Open(fileName);
    if (!r) return r;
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

TResult SaveNative(TAnim& anim, const std::string& fileName, TFramelistFormat format) {
    const int32_t count = anim.GetFrameCount();
    if (IsElevenByte(format) && count > 65535)
        return TResult::Fail(fileName, -1,
                             std::to_string(count) + " frames: this format holds at most 65535");
    TAtomicFile out;
    TResult r = out.Open(fileName);
    if (!r) return r;

    if (IsElevenByte(format)) {
        const int headers = format == TFramelistFormat::FLA ? 2 : 1;
        for (int h = 0; h < headers; ++h) {
            out.WriteU16(uint16_t(count));
            out.WriteZeros(9);
        }
        const bool keepColor = Settings().keepcolor;
        for (int32_t i = 0; i < count; ++i) {
            TFrameObj& f = *anim.Frames[size_t(i)];
            RenderIfDirty(f);
            if (!f.EnsureLoaded()) return TResult::Fail(fileName, out.Position(), FrameText(i) + "could not be loaded");
            int64_t n = 0;
            int32_t firstVisible = -1;
            for (int32_t k = 0; k < f.Count; ++k) {
                n += f.Points[size_t(k)].Repeat + 1;
                if (firstVisible < 0 && f.Points[size_t(k)].Status != 0) firstVisible = k;
            }
            if (n > 65535)
                return TResult::Fail(fileName, out.Position(),
                                     FrameText(i) + std::to_string(n) +
                                         " point records (with repeats): this format holds at most 65535 per frame");
            out.WriteU16(uint16_t(n));
            out.WriteZeros(9);
            if (HasProgress()) ReportProgress(int((int64_t(i) + 1) * 100 / count));
            for (int32_t k = 0; k < f.Count; ++k) {
                const TFramePoint& p = f.Points[size_t(k)];
                const TFramePoint& c = (keepColor && firstVisible > k) ? f.Points[size_t(firstVisible)] : p;
                uint8_t rec[11];
                const uint16_t x = uint16_t(CoordToFile11(p.X)), y = uint16_t(CoordToFile11(p.Y));
                const uint16_t z = uint16_t(Nearest(ClampCoord(p.Z)));
                rec[0] = uint8_t(x), rec[1] = uint8_t(x >> 8);
                rec[2] = uint8_t(y), rec[3] = uint8_t(y >> 8);
                rec[4] = uint8_t(z), rec[5] = uint8_t(z >> 8);
                rec[6] = c.R, rec[7] = c.G, rec[8] = c.B;
                rec[9] = p.Status > 1 ? 1 : p.Status;
                rec[10] = 0;
                for (int rep = 0; rep <= p.Repeat; ++rep) out.Write(rec, sizeof rec);
            }
        }
    } else {
        out.WriteI32(count);
        for (int32_t i = 0; i < count; ++i) {
            TFrameObj& f = *anim.Frames[size_t(i)];
            RenderIfDirty(f);
            if (!f.EnsureLoaded()) return TResult::Fail(fileName, out.Position(), FrameText(i) + "could not be loaded");
            int64_t n = 0;
            for (int32_t k = 0; k < f.Count; ++k) {
                const TFramePoint& p = f.Points[size_t(k)];
                n += p.Status < 2 ? p.Repeat + 1 : 1;
            }
            out.WriteI32(int32_t(n));
            if (HasProgress()) ReportProgress(int((int64_t(i) + 1) * 100 / count));
            for (int32_t k = 0; k < f.Count; ++k) {
                const TFramePoint& p = f.Points[size_t(k)];
                const int times = p.Status < 2 ? p.Repeat + 1 : 1;
                for (int rep = 0; rep < times; ++rep) {
                    out.WriteI32(p.Status);
                    out.WriteI32(CoordToFileM(p.X));
                    out.WriteI32(CoordToFileM(p.Y));
                }
            }
        }
    }
    if (HasProgress()) ReportProgress(0);
    return out.Commit();
}

} // namespace corva
