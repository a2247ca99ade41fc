#include "core/FramelistStream.h"

#include <algorithm>
#include <cstring>

#include "core/Geometry.h"
#include "core/Ilda.h"
#include "core/Settings.h"

namespace corva {

namespace {

bool ElevenByte(TFramelistFormat f) {
    return f == TFramelistFormat::FLX || f == TFramelistFormat::FLC || f == TFramelistFormat::FLA;
}

float Clamped(float v) {
    if (!(v >= 0)) return 0; // also NaN
    return v > 4095 ? 4095.0f : v;
}

void PutBE16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

void PutBE32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
}

constexpr size_t kIldaHeader = 32;
constexpr size_t kColorHeader = 12;
constexpr int32_t kMaxFrames16 = 65535;

std::string FrameText(int32_t i) { return "frame " + std::to_string(i) + ": "; }

} // namespace

bool TFramelistStream::Streams(const std::string& file) {
    // Editor documents (.FRA) are written whole by the editor library.
    const std::string up = UpperAscii(file);
    return !(up.size() >= 4 && up.compare(up.size() - 4, 4, ".FRA") == 0);
}

TResult TFramelistStream::Open(const std::string& file, int ildaFormat, bool colorTables) {
    name_ = file;
    format_ = FormatFromName(name_);
    if (format_ == TFramelistFormat::None) {
        name_ += ".fla";
        format_ = TFramelistFormat::FLA;
    }
    ilda_ = ildaFormat;
    colorTables_ = colorTables && !IsIldaTrueColor(ildaFormat);
    keepColor_ = Settings().keepcolor;
    frames_ = 0;
    headers_.clear();
    lastIndex_ = -1;
    failed_ = TResult::Success();
    if (format_ == TFramelistFormat::ILD && ilda_ != 0 && ilda_ != 1 && ilda_ != 4 && ilda_ != 5)
        return failed_ = TResult::Fail(name_, -1,
                                       "ILDA format " + std::to_string(ilda_) + " cannot be written (0, 1, 4 or 5)");
    TResult r = out_.Open(name_);
    if (!r) return failed_ = r;
    // The counts in front are written by Commit.
    if (ElevenByte(format_)) {
        for (int h = 0; h < (format_ == TFramelistFormat::FLA ? 2 : 1); ++h)
            out_.WriteZeros(11);
    } else if (format_ == TFramelistFormat::FLM) {
        out_.WriteZeros(4);
    }
    return r;
}

TResult TFramelistStream::Fail(int64_t offset, const std::string& what) {
    return failed_ = TResult::Fail(name_, offset, FrameText(frames_) + what);
}

TResult TFramelistStream::Put(const TFrameObj& f) {
    if (!failed_) return failed_;
    if ((ElevenByte(format_) || format_ == TFramelistFormat::ILD) && frames_ >= kMaxFrames16)
        return Fail(out_.Position(), "this format holds at most 65535 frames");
    TResult r = format_ == TFramelistFormat::ILD ? PutIlda(f) : PutNative(f);
    if (r) ++frames_;
    return r;
}

TResult TFramelistStream::PutNative(const TFrameObj& f) {
    const TFramePoint* pts = f.Points.data();
    if (ElevenByte(format_)) {
        int64_t n = 0;
        int32_t firstVisible = -1;
        for (int32_t k = 0; k < f.Count; ++k) {
            n += pts[k].Repeat + 1;
            if (firstVisible < 0 && pts[k].Status != 0) firstVisible = k;
        }
        if (n > 65535)
            return Fail(out_.Position(), std::to_string(n) +
                                             " point records (with repeats): this format holds at most 65535 per frame");
        out_.WriteU16(uint16_t(n));
        out_.WriteZeros(9);
        for (int32_t k = 0; k < f.Count; ++k) {
            const TFramePoint& p = pts[k];
            const TFramePoint& c = (keepColor_ && firstVisible > k) ? pts[firstVisible] : p;
            uint8_t rec[11];
            const uint16_t x = uint16_t(CoordToFile11(p.X)), y = uint16_t(CoordToFile11(p.Y));
            const uint16_t z = uint16_t(Nearest(Clamped(p.Z)));
            rec[0] = uint8_t(x), rec[1] = uint8_t(x >> 8);
            rec[2] = uint8_t(y), rec[3] = uint8_t(y >> 8);
            rec[4] = uint8_t(z), rec[5] = uint8_t(z >> 8);
            rec[6] = c.R, rec[7] = c.G, rec[8] = c.B;
            rec[9] = p.Status > 1 ? 1 : p.Status;
            rec[10] = 0;
            for (int rep = 0; rep <= p.Repeat; ++rep)
                out_.Write(rec, sizeof rec);
        }
        return TResult::Success();
    }
    int64_t n = 0;
    for (int32_t k = 0; k < f.Count; ++k)
        n += pts[k].Status < 2 ? pts[k].Repeat + 1 : 1;
    out_.WriteI32(int32_t(n));
    for (int32_t k = 0; k < f.Count; ++k) {
        const TFramePoint& p = pts[k];
        const int times = p.Status < 2 ? p.Repeat + 1 : 1;
        for (int rep = 0; rep < times; ++rep) {
            out_.WriteI32(p.Status);
            out_.WriteI32(CoordToFileM(p.X));
            out_.WriteI32(CoordToFileM(p.Y));
        }
    }
    return TResult::Success();
}

TResult TFramelistStream::PutIlda(const TFrameObj& f) {
    const bool trueColor = IsIldaTrueColor(ilda_);
    const bool threeD = ilda_ == 0 || ilda_ == 4;
    const int rec = IldaRecordSize(ilda_);
    const TFramePoint* pts = f.Points.data();
    int64_t n = 0;
    for (int32_t k = 0; k < f.Count; ++k)
        n += pts[k].Repeat + 1;
    if (n > 65535)
        return Fail(out_.Position(), std::to_string(n) +
                                         " point records (with repeats): an ILDA section holds at most 65535");
    // A section of 0 records ends the file for every reader: an empty frame becomes one blanked
    // point at the centre.
    const bool empty = n == 0;
    if (empty) n = 1;
    if (colorTables_) {
        scratch_.assign(kColorHeader + 4, 0);
        std::memcpy(scratch_.data(), "ILDA", 4);
        scratch_[7] = 3;
        PutBE32(scratch_.data() + 8, uint32_t(3 * n + 4));
        PutBE32(scratch_.data() + 12, uint32_t(n));
        if (empty) scratch_.insert(scratch_.end(), {0, 0, 0});
        for (int32_t k = 0; k < f.Count; ++k)
            for (int rep = 0; rep <= pts[k].Repeat; ++rep)
                scratch_.insert(scratch_.end(), {pts[k].R, pts[k].G, pts[k].B});
        out_.Write(scratch_.data(), scratch_.size());
    }
    headers_.push_back(out_.Position());
    uint8_t header[kIldaHeader] = {'I', 'L', 'D', 'A', 0, 0, 0, uint8_t(ilda_)};
    const size_t slash = name_.find_last_of("/\\");
    const std::string base = slash == std::string::npos ? name_ : name_.substr(slash + 1);
    std::memcpy(header + 8, base.data(), std::min<size_t>(8, base.size()));
    std::memcpy(header + 16, "Kestavel", 8);
    PutBE16(header + 24, uint32_t(n));
    PutBE16(header + 26, uint32_t(frames_));
    out_.Write(header, sizeof header);

    const TIldaPalette& palette = DefaultIldaPalette();
    uint8_t record[10] = {};
    auto put = [&](float x, float y, float z, bool blanked, uint8_t red, uint8_t green, uint8_t blue, bool last) {
        PutBE16(record, uint16_t(LaserToIldaX(x)));
        PutBE16(record + 2, uint16_t(LaserToIldaY(y)));
        int at = 4;
        if (threeD) {
            PutBE16(record + 4, uint16_t(LaserToIldaZ(z)));
            at = 6;
        }
        record[at] = uint8_t((blanked ? kIldaBlanked : 0) | (last ? kIldaLastPoint : 0));
        if (trueColor) {
            record[at + 1] = blanked ? 0 : blue;
            record[at + 2] = blanked ? 0 : green;
            record[at + 3] = blanked ? 0 : red;
        } else if (blanked) {
            record[at + 1] = 0;
        } else {
            if (lastIndex_ < 0 || red != lastR_ || green != lastG_ || blue != lastB_)
                lastR_ = red, lastG_ = green, lastB_ = blue,
                lastIndex_ = NearestIldaColor(palette, red, green, blue);
            record[at + 1] = uint8_t(lastIndex_);
        }
        out_.Write(record, size_t(rec));
    };
    if (empty) put(2048, 2047, 2048, true, 0, 0, 0, true);
    for (int32_t k = 0; k < f.Count; ++k) {
        const TFramePoint& p = pts[k];
        for (int rep = 0; rep <= p.Repeat; ++rep)
            put(p.X, p.Y, p.Z, p.Status == 0, p.R, p.G, p.B, k == f.Count - 1 && rep == p.Repeat);
    }
    return TResult::Success();
}

TResult TFramelistStream::Commit() {
    if (!failed_) return failed_;
    const auto count = uint32_t(frames_);
    if (ElevenByte(format_)) {
        const uint8_t c[2] = {uint8_t(count), uint8_t(count >> 8)};
        for (int h = 0; h < (format_ == TFramelistFormat::FLA ? 2 : 1); ++h)
            out_.WriteAt(11 * h, c, 2);
    } else if (format_ == TFramelistFormat::FLM) {
        const uint8_t c[4] = {uint8_t(count), uint8_t(count >> 8), uint8_t(count >> 16), uint8_t(count >> 24)};
        out_.WriteAt(0, c, 4);
    } else if (format_ == TFramelistFormat::ILD) {
        uint8_t c[2];
        PutBE16(c, count);
        for (int64_t at : headers_)
            out_.WriteAt(at + 28, c, 2);
        // The closing header: no records, frame number 0.
        uint8_t header[kIldaHeader] = {'I', 'L', 'D', 'A', 0, 0, 0, uint8_t(ilda_)};
        const size_t slash = name_.find_last_of("/\\");
        const std::string base = slash == std::string::npos ? name_ : name_.substr(slash + 1);
        std::memcpy(header + 8, base.data(), std::min<size_t>(8, base.size()));
        std::memcpy(header + 16, "Kestavel", 8);
        PutBE16(header + 28, count);
        out_.Write(header, sizeof header);
    }
    return out_.Commit();
}

} // namespace corva
