// ILDA exchange files: the lazy index reader, the frame loader and the writer.
#include "core/Ilda.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "core/Anim.h"
#include "core/FrameEncoding.h"
#include "core/Geometry.h"
#include "core/Progress.h"
#include "core/Settings.h"

namespace corva {
namespace {

constexpr int64_t kHeader = 32;
constexpr int64_t kShortHeader = 12; // true-colour tables written by this program
// Interpolated blank points one frame may gain, whatever the setting says: a hostile file must not
// turn 65535 records into hundreds of millions of points.
constexpr int32_t kMaxInserted = 1 << 20;

uint32_t LoadU32BE(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

TIldaPalette MakeDefaultPalette() {
    TIldaPalette p{};
    auto set = [&](int i, int r, int g, int b) { p[size_t(i)] = {uint8_t(r), uint8_t(g), uint8_t(b)}; };
    for (int i = 0; i <= 15; ++i)
        set(i, 255, 16 * i, 0);
    set(16, 255, 255, 0);
    for (int i = 17; i <= 24; ++i)
        set(i, 224 - 32 * (i - 17), 255, 0);
    for (int i = 25; i <= 31; ++i)
        set(i, 0, 255, 32 * (i - 24));
    static const int blues[8][3] = {{0, 130, 255}, {0, 114, 255}, {0, 104, 255}, {10, 96, 255},
                                    {0, 82, 255},  {0, 98, 255},  {0, 72, 255},  {0, 32, 255}};
    for (int i = 0; i < 8; ++i)
        set(32 + i, blues[i][0], blues[i][1], blues[i][2]);
    for (int i = 40; i <= 47; ++i)
        set(i, 32 * (i - 40), 0, 255);
    for (int i = 48; i <= 55; ++i)
        set(i, 255, 32 * (i - 48), 255);
    static const int whites[7][3] = {{255, 255, 255}, {255, 224, 224}, {255, 255, 255}, {254, 160, 160},
                                     {255, 128, 128}, {254, 96, 96},   {255, 64, 64}};
    for (int i = 0; i < 7; ++i)
        set(56 + i, whites[i][0], whites[i][1], whites[i][2]);
    for (int i = 63; i <= 255; ++i)
        set(i, 255, 32, 32);
    return p;
}

int16_t ToIlda(double v) {
    return int16_t(std::clamp<int64_t>(Truncate(v), std::numeric_limits<int16_t>::min(),
                                       std::numeric_limits<int16_t>::max()));
}

double ClampLaser(float v) {
    if (!(v >= 0)) return 0; // also NaN
    return v > 4095 ? 4095.0 : double(v);
}

// A palette section read from the file.
using TPaletteList = std::vector<std::vector<TIldaColor>>;

// A true-colour table waiting for the frame that follows it.
struct TPendingColors {
    bool Has = false;
    int64_t At = 0;    // offset of the first triple
    int64_t Count = 0; // triples in the table
};

class TIldaIndexer {
public:
    TIldaIndexer(TAnim& anim, TReadFile& file, TFrameInfo& info, TPaletteList& palettes)
        : anim_(anim), file_(file), info_(info), palettes_(palettes), size_(file.Size()) {}

    TResult Walk() {
        int64_t pos = 0;
        int lastPercent = -1;
        while (pos < size_) {
            if (HasProgress()) {
                const int percent = int(pos * 100 / size_);
                if (percent != lastPercent) ReportProgress(lastPercent = percent);
            }
            const int64_t remain = size_ - pos;
            uint8_t h[kHeader] = {};
            // Fewer bytes than a header at the end: a short tail, the frames before it stand.
            if (remain < 8) break;
            TResult why;
            if (!file_.ReadAt(pos, h, size_t(std::min(remain, kHeader)), &why)) return why;
            const int format = h[7];
            int64_t next = -1;
            if (format == 3) {
                next = ColorTable(pos, h, remain);
            } else if (remain < kHeader) {
                break;
            } else if (IsIldaPointFormat(format)) {
                TResult r = Frame(pos, h, remain, format, next);
                if (!r) return r;
            } else if (format == 2) {
                next = Palette(pos, h, remain);
            } else {
                next = Unknown(pos, h, remain);
            }
            if (next <= pos) break; // the end, or nothing sound follows
            pos = next;
        }
        return TResult::Success();
    }

    bool TrueColor3D = false, TrueColor2D = false;

private:
    // Reads a true-colour table; the next section's offset, or -1 to stop.
    int64_t ColorTable(int64_t pos, const uint8_t* h, int64_t remain) {
        TPendingColors c;
        int64_t next = -1;
        if (remain >= kShortHeader + 4) {
            // Written by this program: 32-bit length L, then 32-bit count n, n triples; L = 3n + 4.
            const int64_t length = int32_t(LoadU32BE(h + 8));
            const int64_t n = LoadU32BE(h + 12);
            if (length >= 4 && length <= remain - kShortHeader && 3 * n + 4 == length) {
                c = {true, pos + kShortHeader + 4, n};
                next = pos + kShortHeader + length;
            }
        }
        if (next < 0 && remain >= kShortHeader) {
            // 32-bit count n then n triples, without a length.
            const int64_t n = LoadU32BE(h + 8);
            const int64_t end = pos + kShortHeader + 3 * n;
            if (3 * n <= remain - kShortHeader && EndsWell(end)) {
                c = {true, pos + kShortHeader, n};
                next = end;
            }
        }
        if (next < 0 && remain >= kHeader) {
            // The ordinary 32-byte header with the count at bytes 24-25.
            const int64_t n = LoadU16BE(h + 24);
            if (n == 0 || 3 * n > remain - kHeader) return -1;
            c = {true, pos + kHeader, n};
            next = pos + kHeader + 3 * n;
        }
        if (next < 0) return -1;
        anim_.HasColorTable = true;
        pending_ = c;
        return next;
    }

    TResult Frame(int64_t pos, const uint8_t* h, int64_t remain, int format, int64_t& next) {
        const int64_t n = LoadU16BE(h + 24);
        if (n == 0) return TResult::Success(); // the closing header
        // Some writers put 2D records under a 3D format code or the other way round: when only the
        // other record size leads to the next section or the end of the file, the records are read
        // as what they are.
        const int sibling = format == 0 ? 1 : format == 1 ? 0 : format == 4 ? 5 : 4;
        if (!EndsWell(pos + kHeader + n * IldaRecordSize(format)) &&
            EndsWell(pos + kHeader + n * IldaRecordSize(sibling)))
            format = sibling;
        const int64_t rec = IldaRecordSize(format);
        // A section cut short keeps its whole records and ends the file.
        const int64_t count = std::min(n, (remain - kHeader) / rec);
        if (count == 0) return TResult::Success();
        if (pos + kHeader > std::numeric_limits<int32_t>::max())
            return TResult::Fail(file_.Path(), pos, "ILDA files above 2 GB are not supported");

        TFrameObj* f = anim_.AddFrame();
        f->Loaded.store(false);
        f->FrameInfo = &info_;
        f->InfoIndex = info_.Size();
        TFrameInfos& e = info_.AddEntry();
        e.Offset = int32_t(pos + kHeader);
        e.Count = int32_t(count);
        e.Format = format;
        e.Frame = f;
        e.Extra = palettes_.empty() ? -1 : int32_t(palettes_.size() - 1);
        e.RepeatRuns = h[31] == kIldaRepeatRuns && std::memcmp(h + 16, kIldaCompany, 8) == 0;
        // A table that does not match the frame's records would colour it from other bytes.
        if (pending_.Has && pending_.Count == n && !IsIldaTrueColor(format) &&
            pending_.At <= std::numeric_limits<int32_t>::max()) {
            e.HasColors = true;
            e.ColorOffset = int32_t(pending_.At);
        }
        pending_ = {};
        if (format == 4) TrueColor3D = true;
        if (format == 5) TrueColor2D = true;
        if (count == n) next = pos + kHeader + n * rec;
        return TResult::Success();
    }

    int64_t Palette(int64_t pos, const uint8_t* h, int64_t remain) {
        const int64_t n = LoadU16BE(h + 24);
        if (n == 0 || 3 * n > remain - kHeader) return -1;
        // Only the first 256 entries can be named by a colour index.
        const int64_t used = std::min<int64_t>(n, 256);
        uint8_t raw[3 * 256];
        if (!file_.ReadAt(pos + kHeader, raw, size_t(3 * used))) return -1;
        std::vector<TIldaColor> p;
        p.resize(size_t(used));
        for (int64_t k = 0; k < used; ++k)
            p[size_t(k)] = {raw[3 * k], raw[3 * k + 1], raw[3 * k + 2]};
        palettes_.push_back(std::move(p));
        return pos + kHeader + 3 * n;
    }

    // A format code this program does not know: skipped by the length at bytes 8-11 when that
    // lands exactly on another section or the end of the file; otherwise nothing after it can be
    // trusted.
    int64_t Unknown(int64_t pos, const uint8_t* h, int64_t remain) {
        const int64_t length = int32_t(LoadU32BE(h + 8));
        if (length < 0 || length > remain - kShortHeader) return -1;
        const int64_t end = pos + kShortHeader + length;
        if (!EndsWell(end)) return -1;
        return end;
    }

    // A section ending at this offset is followed by another section or by the end of the file.
    bool EndsWell(int64_t at) { return at == size_ || StartsSection(at); }

    bool StartsSection(int64_t at) {
        uint8_t magic[4];
        return at + 4 <= size_ && file_.ReadAt(at, magic, 4) && std::memcmp(magic, "ILDA", 4) == 0;
    }

    TAnim& anim_;
    TReadFile& file_;
    TFrameInfo& info_;
    TPaletteList& palettes_;
    int64_t size_;
    TPendingColors pending_;
};

// Reads one frame's records and appends its points.
TResult LoadIldaFrame(TReadFile& file, TFrameInfos& e, const TPaletteList& palettes, int32_t& inserted) {
    inserted = 0;
    const int rec = IldaRecordSize(e.Format);
    if (rec == 0 || e.Count < 0) return TResult::Fail(file.Path(), e.Offset, "not a point section");
    std::vector<uint8_t> data(size_t(e.Count) * size_t(rec));
    TResult why;
    if (!file.ReadAt(e.Offset, data.data(), data.size(), &why)) return why;

    const bool trueColor = IsIldaTrueColor(e.Format);
    // A table that cannot be read leaves the palette colours.
    std::vector<uint8_t> triples;
    if (e.HasColors && !trueColor) {
        triples.resize(size_t(e.Count) * 3);
        if (!file.ReadAt(e.ColorOffset, triples.data(), triples.size())) triples.clear();
    }
    const std::vector<TIldaColor>* palette =
        e.Extra >= 0 && size_t(e.Extra) < palettes.size() ? &palettes[size_t(e.Extra)] : nullptr;

    const bool interpolate = Settings().interpolatenative;
    const double step = std::max<int32_t>(1, Settings().blankmaxdist);
    const bool threeD = e.Format == 0 || e.Format == 4;
    const int statusAt = threeD ? 6 : 4;

    TFrameObj& f = *e.Frame;
    // Room for every record and the closing blanked copy at once, instead of growing in steps.
    if (f.Capacity() < e.Count + 2) {
        const size_t want =
            (size_t(e.Count) + 2 + TFrameObj::GrowBy - 1) / TFrameObj::GrowBy * TFrameObj::GrowBy;
        try {
            f.Points.resize(want);
        } catch (const std::bad_alloc&) {
            return TResult::Fail(file.Path(), e.Offset, "out of memory");
        }
    }
    double px = 0, py = 0, pz = 0;
    bool prevBlanked = false;
    // Whether record k is the same as record k - 1 (the last-point bit aside), colour table included.
    auto sameAsPrevious = [&](int32_t k) {
        const uint8_t* a = data.data() + size_t(k - 1) * size_t(rec);
        const uint8_t* b = a + rec;
        for (int m = 0; m < rec; ++m)
            if ((m == statusAt ? (a[m] ^ b[m]) & ~kIldaLastPoint : a[m] ^ b[m]) != 0) return false;
        return triples.empty() || std::memcmp(&triples[size_t(k - 1) * 3], &triples[size_t(k) * 3], 3) == 0;
    };
    for (int32_t k = 0; k < e.Count; ++k) {
        const uint8_t* p = data.data() + size_t(k) * size_t(rec);
        if (e.RepeatRuns && k > 0 && f.Count > 0 && f.Points[size_t(f.Count - 1)].Repeat < 255 &&
            sameAsPrevious(k)) {
            ++f.Points[size_t(f.Count - 1)].Repeat;
            continue;
        }
        const double x = IldaToLaserX(LoadI16BE(p));
        const double y = IldaToLaserY(LoadI16BE(p + 2));
        const double z = threeD ? IldaToLaserZ(LoadI16BE(p + 4)) : 2048;
        const uint8_t status = p[statusAt];
        const bool blanked = (status & kIldaBlanked) != 0;
        TIldaColor c;
        if (trueColor)
            c = {p[statusAt + 3], p[statusAt + 2], p[statusAt + 1]};
        else if (!triples.empty())
            c = {triples[size_t(k) * 3], triples[size_t(k) * 3 + 1], triples[size_t(k) * 3 + 2]};
        else
            c = IldaPaletteColor(palette, p[statusAt + 1]);

        if (interpolate && k > 0 && (blanked || prevBlanked) && inserted < kMaxInserted) {
            const double dx = x - px, dy = y - py, dz = z - pz;
            const int64_t u = Nearest(std::sqrt(dx * dx + dy * dy + dz * dz) / step);
            for (int64_t m = 1; m < u && inserted < kMaxInserted; ++m) {
                const double t = double(m) / double(u);
                if (!f.AddColorPoint(0, 0, float(Truncate(px + t * dx)), float(Truncate(py + t * dy)),
                                     float(Truncate(pz + t * dz)), c.R, c.G, c.B))
                    return TResult::Fail(file.Path(), e.Offset, "out of memory");
                ++inserted;
            }
        }
        const uint8_t st = blanked ? 0 : 1;
        if (f.Count + 1 < f.Capacity()) // the room made above: no growing, no load check per point
            f.Points[size_t(f.Count++)] = {float(x), float(y), float(z), c.R, c.G, c.B, uint8_t(st ? 255 : 0),
                                           st,       0,        0};
        else if (!f.AddColorPoint(st, 0, float(x), float(y), float(z), c.R, c.G, c.B))
            return TResult::Fail(file.Path(), e.Offset, "out of memory");
        px = x, py = y, pz = z;
        prevBlanked = blanked;
    }
    if (f.Count > 0) {
        const TFramePoint last = f.Points[size_t(f.Count - 1)];
        if (last.Status != 0) {
            TFramePoint* copy = f.AddMonoPoint(0, 0, last.X, last.Y, last.Z);
            // Coloured as a blanked record of this frame reads back (written with colour index 0),
            // so that the frame saved and read again is the same frame.
            if (copy && !trueColor && triples.empty()) {
                const TIldaColor c = IldaPaletteColor(palette, 0);
                copy->R = c.R, copy->G = c.G, copy->B = c.B;
            }
        }
    }
    return TResult::Success();
}

std::string FrameText(int32_t i) {
    return "frame " + std::to_string(i) + ": ";
}

// The first up to 8 characters of the file's name without its folder, zero-padded.
void NameField(const std::string& fileName, uint8_t out[8]) {
    const size_t slash = fileName.find_last_of("/\\");
    const std::string base = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    std::memset(out, 0, 8);
    std::memcpy(out, base.data(), std::min<size_t>(8, base.size()));
}

void PutU16BE(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

void PutU32BE(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

} // namespace

const TIldaPalette& DefaultIldaPalette() {
    static const TIldaPalette palette = MakeDefaultPalette();
    return palette;
}

int NearestIldaColor(const TIldaPalette& palette, uint8_t r, uint8_t g, uint8_t b) {
    int best = 0;
    int bestDist = std::numeric_limits<int>::max();
    for (int i = 0; i < int(palette.size()); ++i) {
        const TIldaColor& c = palette[size_t(i)];
        const int dr = int(c.R) - r, dg = int(c.G) - g, db = int(c.B) - b;
        const int d = dr * dr + dg * dg + db * db;
        if (d == 0) return i;
        if (d < bestDist) best = i, bestDist = d;
    }
    return best;
}

TIldaColor IldaPaletteColor(const std::vector<TIldaColor>* filePalette, uint8_t k) {
    if (filePalette && k < filePalette->size()) return (*filePalette)[k];
    return DefaultIldaPalette()[k];
}

int IldaRecordSize(int format) {
    switch (format) {
    case 0:
        return 8;
    case 1:
        return 6;
    case 4:
        return 10;
    case 5:
        return 8;
    default:
        return 0;
    }
}

int16_t LaserToIldaX(float x) {
    return ToIlda((ClampLaser(x) - 2048) * 16);
}
int16_t LaserToIldaY(float y) {
    return ToIlda((2047 - ClampLaser(y)) * 16);
}
int16_t LaserToIldaZ(float z) {
    return ToIlda((ClampLaser(z) - 2048) * 16);
}

TResult LoadIlda(TAnim& anim, const std::string& fileName) {
    anim.Clear();
    anim.FrameInfo.reset();
    anim.FileName = fileName;
    anim.HasColorTable = false;
    anim.IldaFormat = 0;
    TReadFile file;
    TResult r = file.Open(fileName);
    if (!r) return r;
    return LoadIlda(anim, file, fileName);
}

TResult LoadIlda(TAnim& anim, TReadFile& file, const std::string& fileName) {
    anim.Clear();
    anim.FrameInfo.reset();
    anim.FileName = fileName;
    anim.HasColorTable = false;
    anim.IldaFormat = 0;
    TResult r;
    if (file.Size() > 0) {
        uint8_t magic[4] = {};
        if (file.Size() < 4 || !file.ReadAt(0, magic, 4) || std::memcmp(magic, "ILDA", 4) != 0)
            return TResult::Fail(fileName, 0, "not an ILDA file (it does not begin with \"ILDA\")");
    }

    auto info = std::make_unique<TFrameInfo>();
    info->FileName = fileName;
    info->Identity = file.Identity();
    info->Bytes = file.Bytes();
    auto palettes = std::make_shared<TPaletteList>();
    TIldaIndexer indexer(anim, file, *info, *palettes);
    r = indexer.Walk();
    if (!r) {
        anim.Clear();
        return r;
    }
    // A file of true-colour frames is saved as true colour again.
    if (indexer.TrueColor3D || indexer.TrueColor2D) anim.IldaFormat = indexer.TrueColor3D ? 4 : 5;
    info->Loader = [palettes](TReadFile& f, TFrameInfos& e, int32_t& inserted) {
        return LoadIldaFrame(f, e, *palettes, inserted);
    };
    anim.FrameInfo = std::move(info);
    if (HasProgress()) ReportProgress(0);
    return TResult::Success();
}

namespace {

// The 32-byte header all sections of a written file share, without its counts.
void IldaHeader(uint8_t header[kHeader], int format, const std::string& fileName, int32_t frameCount) {
    std::memset(header, 0, size_t(kHeader));
    std::memcpy(header, "ILDA", 4);
    header[7] = uint8_t(format);
    NameField(fileName, header + 8);
    std::memcpy(header + 16, kIldaCompany, 8);
    PutU16BE(header + 28, uint32_t(frameCount));
}

} // namespace

std::string EncodeIldaFrame(const TFrameObj& f, int format, bool colorTables, const std::string& fileName,
                            int32_t frameNumber, int32_t frameCount, std::vector<uint8_t>& out,
                            size_t* headerAt) {
    const bool trueColor = IsIldaTrueColor(format);
    const bool threeD = format == 0 || format == 4;
    colorTables = colorTables && !trueColor;
    const int rec = IldaRecordSize(format);
    const TIldaPalette& palette = DefaultIldaPalette();

    int64_t n = 0;
    for (int32_t k = 0; k < f.Count; ++k)
        n += f.Points[size_t(k)].Repeat + 1;
    if (n > 65535)
        return std::to_string(n) + " point records (with repeats): an ILDA section holds at most 65535";
    // A section of 0 records ends the file for every reader: an empty frame becomes one
    // blanked point at the centre.
    const bool empty = n == 0;
    if (empty) n = 1;

    if (colorTables) {
        uint8_t table[kShortHeader + 4] = {'I', 'L', 'D', 'A', 0, 0, 0, 3};
        PutU32BE(table + 8, uint32_t(3 * n + 4));
        PutU32BE(table + 12, uint32_t(n));
        out.insert(out.end(), table, table + sizeof table);
        const size_t at = out.size();
        out.resize(at + 3 * size_t(n)); // an empty frame's one point is black
        uint8_t* w = out.data() + at;
        for (int32_t k = 0; k < f.Count; ++k) {
            const TFramePoint& p = f.Points[size_t(k)];
            for (int rep = 0; rep <= p.Repeat; ++rep, w += 3)
                w[0] = p.R, w[1] = p.G, w[2] = p.B;
        }
    }

    TIldaColor lastColor;
    int lastIndex = -1;
    auto encode = [&](uint8_t* into, float x, float y, float z, bool blanked, uint8_t red, uint8_t green,
                      uint8_t blue, bool last, uint8_t blankIndex) {
        PutU16BE(into, uint16_t(LaserToIldaX(x)));
        PutU16BE(into + 2, uint16_t(LaserToIldaY(y)));
        int at = 4;
        if (threeD) {
            PutU16BE(into + 4, uint16_t(LaserToIldaZ(z)));
            at = 6;
        }
        into[at] = uint8_t((blanked ? kIldaBlanked : 0) | (last ? kIldaLastPoint : 0));
        if (trueColor) {
            // Blanked points are written black as well, for players that ignore the bit.
            into[at + 1] = blanked ? 0 : blue;
            into[at + 2] = blanked ? 0 : green;
            into[at + 3] = blanked ? 0 : red;
        } else if (blanked) {
            into[at + 1] = blankIndex;
        } else {
            // Neighbouring points mostly share their colour.
            const TIldaColor c{red, green, blue};
            if (!(c == lastColor) || lastIndex < 0)
                lastColor = c, lastIndex = NearestIldaColor(palette, red, green, blue);
            into[at + 1] = uint8_t(lastIndex);
        }
    };
    // Repeats go to the file as runs of identical records; the frame is marked so that they read
    // back as repeats when no two neighbouring points give the same record. Two blanked neighbours
    // at one place (a blanked move ending where a blanked dwell is) are told apart by the colour
    // index of the second, which no player shows.
    bool repeats = false;
    for (int32_t k = 0; k < f.Count && !repeats; ++k)
        repeats = f.Points[size_t(k)].Repeat > 0;
    std::vector<uint8_t> blankIndex; // per point: the colour index of a blanked point, empty for all 0
    if (repeats) {
        blankIndex.assign(size_t(f.Count), 0);
        uint8_t before[10] = {}, now[10] = {};
        for (int32_t k = 0; k < f.Count && repeats; ++k) {
            const TFramePoint& p = f.Points[size_t(k)];
            encode(now, p.X, p.Y, p.Z, p.Status == 0, p.R, p.G, p.B, false, 0);
            if (k > 0 && std::memcmp(before, now, size_t(rec)) == 0) {
                const TFramePoint& q = f.Points[size_t(k - 1)];
                if (colorTables && (p.R != q.R || p.G != q.G || p.B != q.B)) {
                    // the colour table tells them apart
                } else if (p.Status == 0 && !trueColor) {
                    blankIndex[size_t(k)] = blankIndex[size_t(k - 1)] ^ 1;
                    encode(now, p.X, p.Y, p.Z, true, p.R, p.G, p.B, false, blankIndex[size_t(k)]);
                } else {
                    repeats = false;
                }
            }
            std::memcpy(before, now, sizeof now);
        }
        if (!repeats) blankIndex.clear();
    }

    uint8_t header[kHeader];
    IldaHeader(header, format, fileName, frameCount);
    header[31] = repeats ? kIldaRepeatRuns : 0;
    PutU16BE(header + 24, uint32_t(n));
    PutU16BE(header + 26, uint32_t(frameNumber));
    if (headerAt) *headerAt = out.size();
    out.insert(out.end(), header, header + sizeof header);

    // The records go straight into their place: a section may hold tens of thousands.
    const size_t recordsAt = out.size();
    out.resize(recordsAt + size_t(n) * size_t(rec));
    uint8_t* w = out.data() + recordsAt;
    auto put = [&](float x, float y, float z, bool blanked, uint8_t red, uint8_t green, uint8_t blue,
                   bool last, uint8_t blankIndex) {
        encode(w, x, y, z, blanked, red, green, blue, last, blankIndex);
        w += rec;
    };
    if (empty) put(2048, 2047, 2048, true, 0, 0, 0, true, 0);
    for (int32_t k = 0; k < f.Count; ++k) {
        const TFramePoint& p = f.Points[size_t(k)];
        const uint8_t blank = blankIndex.empty() ? 0 : blankIndex[size_t(k)];
        for (int rep = 0; rep <= p.Repeat; ++rep)
            put(p.X, p.Y, p.Z, p.Status == 0, p.R, p.G, p.B, k == f.Count - 1 && rep == p.Repeat, blank);
    }
    return {};
}

void EncodeIldaEnd(int format, const std::string& fileName, int32_t frameCount, std::vector<uint8_t>& out) {
    // No records, frame number 0.
    uint8_t header[kHeader];
    IldaHeader(header, format, fileName, frameCount);
    out.insert(out.end(), header, header + sizeof header);
}

TResult SaveIlda(TAnim& anim, const std::string& fileName) {
    const int format = anim.IldaFormat;
    if (format != 0 && format != 1 && format != 4 && format != 5)
        return TResult::Fail(fileName, -1,
                             "ILDA format " + std::to_string(format) + " cannot be written (0, 1, 4 or 5)");
    const int32_t count = anim.GetFrameCount();
    if (count > 65535)
        return TResult::Fail(fileName, -1,
                             std::to_string(count) + " frames: an ILDA file holds at most 65535");

    TAtomicFile out;
    TResult r = out.Open(fileName);
    if (!r) return r;
    return SaveIlda(anim, out, fileName);
}

TResult SaveIlda(TAnim& anim, TAtomicFile& out, const std::string& fileName) {
    const int format = anim.IldaFormat;
    if (format != 0 && format != 1 && format != 4 && format != 5)
        return TResult::Fail(fileName, -1,
                             "ILDA format " + std::to_string(format) + " cannot be written (0, 1, 4 or 5)");
    const int32_t count = anim.GetFrameCount();
    if (count > 65535)
        return TResult::Fail(fileName, -1,
                             std::to_string(count) + " frames: an ILDA file holds at most 65535");
    std::vector<uint8_t> bytes;
    for (int32_t i = 0; i < count; ++i) {
        TFrameObj& f = *anim.Frames[size_t(i)];
        if (f.Dirty.load() && f.Render) f.Render(f.SourceScene, nullptr);
        if (!f.EnsureLoaded())
            return TResult::Fail(fileName, out.Position(), FrameText(i) + "could not be loaded");
        bytes.clear();
        const std::string why = EncodeIldaFrame(f, format, anim.HasColorTable, fileName, i, count, bytes);
        if (!why.empty()) return TResult::Fail(fileName, out.Position(), FrameText(i) + why);
        out.Write(bytes.data(), bytes.size());
        if (HasProgress()) ReportProgress(int((int64_t(i) + 1) * 100 / count));
    }
    bytes.clear();
    EncodeIldaEnd(format, fileName, count, bytes);
    out.Write(bytes.data(), bytes.size());
    if (HasProgress()) ReportProgress(0);
    return out.Commit();
}

} // namespace corva
