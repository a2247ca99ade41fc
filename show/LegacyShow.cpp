// The legacy ".SHO" reader: shows of the maker's earlier product, 99 fixed-size records.
//
// The record size follows from the file size. Records of the older sizes (188, 184 and 180
// bytes) are first converted into the 396-byte layout. Offsets of the 396-byte record (i32 unless
// said otherwise):
//
//     0  reserved                     44  first frame, from 1
//     4  frame count factor b         48  rotation end, axes 1..3 (48, 52, 56)
//     8  repeat factor c              60  size end
//    12  byte: text record            64  move X end, 68 move Y end
//    13  byte: morph                  72  last frame, from 1
//    14  bytes 14, 15: further flags  76  text: a short string (length byte, up to 255 bytes)
//    16  reserved                    332  font name: a short string of 32 bytes
//    20  rotation start, axes 1..3   364  32 reserved bytes
//    32  size start (percent)
//    36  move X start, 40 move Y start (percent)
//
// The older records share offsets 0..75; at 76 they hold the text as a short string of 80 bytes
// (length byte, up to 79 bytes) and reserved bytes after it (32, 28 or 24). They carry no font:
// a converted record gets "Arial". A short string never reads beyond its field, whatever its
// length byte says.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/Error.h"
#include "core/FileIO.h"
#include "core/Geometry.h"
#include "core/Settings.h"
#include "show/ShowFile.h"
#include "show/ShowFileText.h"

namespace corva {

namespace {

constexpr size_t FullRecord = 396;
constexpr int32_t RecordCount = 99;

// The record size of a file of s bytes; 0 when such a file imports nothing.
size_t LegacyRecordSize(int64_t s) {
    if (s >= 38001) return 396;
    if (s >= 18301 && s <= 37999) return 188;
    if (s > 18000 && s < 18301) return 184;
    if (s < 18000) return 180;
    return 0;
}

// A short string of a field of n bytes at p.
std::string ShortString(const uint8_t* p, size_t n) {
    const size_t len = std::min<size_t>(p[0], n - 1);
    return std::string(reinterpret_cast<const char*>(p + 1), len);
}

void PutShortString(uint8_t* p, size_t n, const std::string& s) {
    const size_t len = std::min(s.size(), n - 1);
    p[0] = uint8_t(len);
    std::memcpy(p + 1, s.data(), len);
}

// One record in the 396-byte layout.
std::array<uint8_t, FullRecord> Convert(const uint8_t* r, size_t size) {
    std::array<uint8_t, FullRecord> out{};
    if (size == FullRecord) {
        std::memcpy(out.data(), r, FullRecord);
        return out;
    }
    std::memcpy(out.data(), r, 76);
    PutShortString(out.data() + 76, 256, ShortString(r + 76, 80));
    PutShortString(out.data() + 332, 32, "Arial");
    return out;
}

int32_t Length(double ticks) {
    if (!(ticks >= MinSceneLength)) return MinSceneLength;
    return int32_t(std::min<double>(ticks, TTimeline::DefaultShowLength));
}

} // namespace

TResult TShowFile::ImportLegacyShow(const std::string& file) {
    TReadFile in;
    TResult r = in.Open(file);
    if (!r) return r;
    const int64_t s = in.Size();
    const size_t size = LegacyRecordSize(s);
    const int64_t count = size ? std::min<int64_t>(RecordCount, s / int64_t(size)) : 0;
    std::vector<uint8_t> bytes(size_t(count) * size);
    if (!bytes.empty() && !in.ReadAt(0, bytes.data(), bytes.size(), &r)) return r;
    ImportLegacyRecords(s, bytes.data(), file);
    return TResult::Success();
}

void TShowFile::ImportLegacyShowBytes(const uint8_t* data, size_t size, const std::string& name) {
    ImportLegacyRecords(int64_t(size), data, name);
}

void TShowFile::ImportLegacyRecords(int64_t s, const uint8_t* data, const std::string& file) {
    const size_t size = LegacyRecordSize(s);
    const int64_t count = size ? std::min<int64_t>(RecordCount, s / int64_t(size)) : 0;
    auto lock = Timeline.StructureLock();
    Problems.clear();
    Loaded.clear();
    Timeline.ClearShow();
    Timeline.MasterScene->Start = 0;
    Timeline.MasterScene->Length = 100;
    if (!size) Problems.push_back({0, 0, "a file of " + std::to_string(s) + " bytes holds no show"});
    TTrack* track = Timeline.Tracks.front().get();
    IFrameSource* source = CurrentFramelist;
    const int32_t frames = source ? source->GetFrameCount() : 0;
    const double scanSpeed = std::max<int32_t>(Settings().scanspeed, TSettingsLimits::MinScanSpeed);
    int64_t time = 0;
    for (int64_t i = 0; i < count; ++i) {
        const auto rec = Convert(data + size_t(i) * size, size);
        const uint8_t* p = rec.data();
        const int32_t b = LoadI32(p + 4), c = LoadI32(p + 8);
        if (!(p[13] || p[14] || p[15] || b > 0)) continue;
        TScene* scene;
        if (p[12]) {
            const std::u32string text = DecodeCp1252(ShortString(p + 76, 256));
            scene = track->AddScene();
            scene->SceneKind = skText;
            scene->SetText(text);
            scene->Length = Length(double(text.size()) * 10.0 * c);
        } else {
            const bool usable = source && frames > 0;
            scene = usable ? track->AddScene(source, 0, 0) : track->AddScene();
            scene->SceneKind = p[13] ? skMorph : skPlayFrames;
            scene->Length = Length(double(Nearest(double(c) * double(b) * 50000.0 / scanSpeed)));
            if (usable) {
                const int64_t first = int64_t(LoadI32(p + 44)) - 1, last = int64_t(LoadI32(p + 72)) - 1;
                scene->SetRange(int32_t(std::clamp<int64_t>(first, 0, frames - 1)),
                                int32_t(std::clamp<int64_t>(last, 0, frames - 1)));
            }
            TEffect& e = *scene->Effect;
            for (size_t k = 0; k < 3; ++k) {
                e.RotStart[k] = LoadI32(p + 20 + 4 * k) * 3.6;
                e.RotEnd[k] = LoadI32(p + 48 + 4 * k) * 3.6;
            }
            e.SizeXStart = e.SizeYStart = LoadI32(p + 32) / 100.0;
            e.SizeXEnd = e.SizeYEnd = LoadI32(p + 60) / 100.0;
            e.MoveXStart = double(LoadI32(p + 36)) * 4096 / 100;
            e.MoveYStart = double(LoadI32(p + 40)) * 4096 / 100;
            e.MoveXEnd = double(LoadI32(p + 64)) * 4096 / 100;
            e.MoveYEnd = double(LoadI32(p + 68)) * 4096 / 100;
        }
        scene->TextSpeed = 10;
        scene->TextMode = 1;
        scene->Start = scene->RequestedStart = ClampStart(time);
        time += scene->Length;
    }
    Timeline.UpdateMasterScene();
    Timeline.SetEditedEffect(nullptr);
    FileName = file;
    Changed = false;
}

} // namespace corva
