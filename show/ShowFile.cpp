/*
 * Reads and writes a show as a run of chunks, each with a 16-byte header whose tag sits at offset
 * 4 and size at offset 8, followed by its payload. TWriter walks the timeline under its structure
 * lock and emits, in order, track headers with their scenes, effects, effect tracks and projector
 * names, then the show's projectors, remark, song, length, info and font chunks. TReader walks the
 * chunks in file order and keeps the current track, scene, effect, effect track and projector, to
 * which later chunks attach; Finish then puts the projectors in file order and restores the edited
 * effect. Plain and Snapshot loads replace the show, while Add and Paste merge into existing
 * tracks at given time and track offsets and select what they load. SaveShow writes through an
 * atomic file, optionally keeping a backup of the old show first.
 */
#include "show/ShowFile.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sys/stat.h>

#include "core/Chunks.h"
#include "core/Error.h"
#include "core/FileIO.h"
#include "core/Folders.h"
#include "core/Settings.h"
#include "show/ShowFileText.h"

namespace corva {

namespace fs = std::filesystem;

namespace {

// Sizes of the fixed records.
constexpr uint32_t SceneRecordSize = 512, EffectRecordSize = 528, ExtensionRecordSize = 256;
// Track and collection chunks are read as 2 and 33 payload bytes whatever their size fields say;
// the 550 record is 512 bytes, three integers and 500 zeros.
constexpr uint32_t TrackPayload = 2, CollectionPayload = 33, LengthRecordSize = 512;
// Tag of a chunk that wraps a whole show: PackageShow writes it and Read unwraps it.
constexpr int32_t TagPackage = 4710;
// Readers keep at most this many problems of one load (the error state has the last one anyway).
constexpr size_t MaxProblems = 200;

// True only for an existing regular file; an empty path or a folder gives false.
bool IsFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The last component of a name from either platform ("C:\shows\a.flx" -> "a.flx").
std::string BaseName(const std::string& name) {
    const size_t k = name.find_last_of("/\\");
    return k == std::string::npos ? name : name.substr(k + 1);
}

// Only '/' separates here: "shows/a.flx" gives "shows", a bare "a.flx" gives ".".
std::string FolderOf(const std::string& file) {
    const size_t k = file.find_last_of('/');
    return k == std::string::npos ? std::string(".") : file.substr(0, k);
}

// Falls back to "." when the working folder cannot be read.
std::string CurrentFolder() {
    std::error_code ec;
    const fs::path p = fs::current_path(ec);
    return ec ? std::string(".") : p.string();
}

// "my.show.sho" gives ".SHO"; the dot is sought only in the last component, so "v1.2/show" has
// none and gives an empty string.
std::string UpperExtension(const std::string& file) {
    const std::string base = BaseName(file);
    const size_t dot = base.rfind('.');
    return dot == std::string::npos ? std::string() : UpperAscii(base.substr(dot));
}

// Bytes up to the first zero, or all of them when there is none: a string never leaves its chunk.
std::string BoundedString(TChunkPayload& p) {
    // Example: payload "ab\0cd" at position 0 gives len 2, returns "ab" and skips 3 bytes; with no
    // zero all n bytes are taken and skipped, so the skip never passes the payload's end.
    const uint8_t* at = p.Data() + p.Position();
    const uint32_t n = p.Remaining();
    const void* z = std::memchr(at, 0, n);
    const size_t len = z ? size_t(static_cast<const uint8_t*>(z) - at) : n;
    std::string s(reinterpret_cast<const char*>(at), len);
    p.Skip(uint32_t(std::min<size_t>(len + 1, n)));
    return s;
}

// UTF-16 little-endian up to a zero unit or the end of the payload.
std::u32string BoundedUtf16(TChunkPayload& p) {
    std::u32string out;
    uint16_t u;
    // A high surrogate followed by a low one makes one code point, e.g. D83D DE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = 0x1F600; the low unit is only peeked until it is known to match.
    while (p.Remaining() >= 2 && p.ReadU16(u) && u != 0) {
        if (u >= 0xD800 && u < 0xDC00 && p.Remaining() >= 2) {
            const uint8_t* at = p.Data() + p.Position();
            const uint16_t lo = LoadU16(at);
            if (lo >= 0xDC00 && lo < 0xE000) {
                p.Skip(2);
                out.push_back(0x10000 + ((char32_t(u) - 0xD800) << 10) + (lo - 0xDC00));
                continue;
            }
        }
        // A lone surrogate of either half becomes U+FFFD; a high one followed by a non-low unit
        // leaves that unit to be read on its own next time round.
        out.push_back((u >= 0xD800 && u < 0xE000) ? char32_t(0xFFFD) : char32_t(u));
    }
    return out;
}

// Inverse of BoundedUtf16: 0x1F600 becomes 0xF600, written as 0xD800 + 0x3D = D83D and 0xDC00 +
// 0x200 = DE00; a zero unit always ends the string.
void WriteUtf16(TChunkWriter& w, const std::u32string& s) {
    for (char32_t c : s) {
        if (c >= 0x10000 && c <= 0x10FFFF) {
            c -= 0x10000;
            w.WriteU16(uint16_t(0xD800 + (c >> 10)));
            w.WriteU16(uint16_t(0xDC00 + (c & 0x3FF)));
        } else {
            // Surrogate values and anything above U+10FFFF cannot be stored and become U+FFFD.
            w.WriteU16(uint16_t((c >= 0xD800 && c < 0xE000) || c > 0xFFFF ? 0xFFFD : c));
        }
    }
    w.WriteU16(0);
}

// A name as the file stores it: single-byte, without zeros (a zero would end it).
std::string FileName(const std::string& utf8) {
    std::string b = NameToFile(utf8);
    // Everything from the first zero on is dropped, so WriteZ's terminator is the only one and a
    // reader gets the whole stored name back.
    b.erase(std::find(b.begin(), b.end(), '\0'), b.end());
    return b;
}

// The size counts the terminator: "abc" gives a chunk of size 4.
void WriteZ(TChunkWriter& w, int32_t tag, const std::string& bytes) {
    w.WriteHeader(tag, uint32_t(bytes.size() + 1));
    w.WriteBytes(bytes.data(), bytes.size());
    w.WriteU8(0);
}

// NaN and infinities take the fallback; every other value passes unchanged.
double Finite(double v, double fallback) {
    return std::isfinite(v) ? v : fallback;
}
// Rotation centres are kept as floats: a value beyond their range takes the default too.
float FiniteFloat(double v) {
    // A finite double too large for a float, such as 1e40, becomes infinity on conversion and is
    // caught by the second check.
    const auto f = float(std::isfinite(v) ? v : 2048.0);
    return std::isfinite(f) ? f : 2048.0f;
}

// Brings the values of a scene (and its effect) read from a file into the editors' ranges where the
// show model offers it.
template <typename T> void SanitiseIfOffered(T& item) {
    // Sanitise is called only when the type declares one; otherwise the values stay as read.
    if constexpr (requires { item.Sanitise(); }) item.Sanitise();
}

// ---------------------------------------------------------------- writing

class TWriter {
public:
    // Holds the show file and timeline by reference and copies the options; both callers run Write
    // under the timeline's structure lock.
    TWriter(TShowFile& f, TSaveMode mode, const TShowFile::TSaveOptions& o)
        : F(f), T(f.Timeline), Mode(mode), O(o) {}

    // Everything is appended to W in file order; errors do not stop the writing, they only set
    // Failed and Code.
    void Write() {
        // Room for the whole show at once: a large show is written without growing the buffer.
        size_t estimate = 4096;
        for (auto& t : T.Tracks) {
            // Example: one track with 10 scenes and no effect tracks reserves 4096 + 64 + 10 *
            // 1400 = 18160 bytes.
            estimate += 64 + t->Scenes.size() * 1400;
            for (auto& et : t->EffectTracks)
                estimate += 32 + et->Collections.size() * 256;
        }
        W.Data.reserve(estimate);
        size_t lastTrack = T.Tracks.size();
        // In Selection mode lastTrack becomes one past the last track holding a selected item, and
        // stays 0 when nothing is selected, so no track chunk is written.
        if (Mode == TSaveMode::Selection) {
            lastTrack = 0;
            bool any = false;
            for (size_t i = 0; i < T.Tracks.size(); ++i)
                if (TrackHasSelection(*T.Tracks[i])) lastTrack = i + 1, any = true;
            if (!any) lastTrack = 0;
        }
        // Tracks before the last selected one are still written, as bare headers when they hold
        // nothing selected, so each keeps its position when read back.
        for (size_t i = 0; i < lastTrack; ++i)
            WriteTrack(*T.Tracks[i]);
        // Each projector is a 310 name chunk followed by its devices: a 317 empty chunk for a
        // standard device, or a 316 chunk with driver name, zero and channel.
        for (auto& p : T.Projectors) {
            WriteZ(W, 310, FileName(p->Name));
            for (const auto& d : p->Devices) {
                if (d.IsStandard()) {
                    W.WriteHeader(317, 0);
                } else {
                    const std::string name = FileName(d.Driver);
                    // Size is the name, its terminator and a 4-byte channel: "laser" gives 5 + 5 =
                    // 10.
                    W.WriteHeader(316, uint32_t(name.size() + 5));
                    W.WriteBytes(name.data(), name.size());
                    W.WriteU8(0);
                    W.WriteI32(d.Channel);
                }
            }
        }
        if (!T.ShowRemark.empty()) WriteZ(W, 510, FileName(T.ShowRemark));
        // An export leaves the song out unless IncludeMusic is set; other modes keep it whenever
        // one is set.
        if (!T.SongFile.empty() && (Mode != TSaveMode::Export || O.IncludeMusic))
            WriteZ(W, 530, FileName(T.SongFile));
        W.WriteHeader(550, LengthRecordSize);
        W.WriteI32(T.ShowLength);
        W.WriteI32(F.BeginMarker);
        W.WriteI32(F.EndMarker);
        W.WriteZeros(500);
        // Written only when there is info; its payload is the UTF-16 text with its zero unit.
        if (!F.ShowInfo.empty()) {
            TChunkWriter text;
            WriteUtf16(text, F.ShowInfo);
            W.WriteHeader(560, uint32_t(text.Data.size()));
            W.WriteBytes(text.Data.data(), text.Data.size());
        }
        const std::string font = FileName(F.Font.Name);
        // Size 4 + 4 + 1 + 1 + name + terminator, which is the name length plus 11.
        W.WriteHeader(540, uint32_t(font.size() + 11));
        W.WriteI32(F.Font.VectorFont ? 1 : 0);
        W.WriteI32(F.Font.Size);
        W.WriteU8(F.Font.Charset);
        W.WriteU8(F.Font.Style);
        W.WriteBytes(font.data(), font.size());
        W.WriteU8(0);
    }

    TChunkWriter W;

    // Every failure is recorded in the process-wide state, but Code keeps only the first one.
    void Fail(int32_t code) {
        RecordError(code);
        if (!Failed) Code = code;
        Failed = true;
    }

private:
    // Outside Selection mode every scene counts as selected.
    bool Selected(const TScene* s) const { return Mode != TSaveMode::Selection || T.IsSelected(s); }

    // True when any scene of the track, or the scene of any of its effect collections, is
    // selected.
    bool TrackHasSelection(const TTrack& t) const {
        for (auto& s : t.Scenes)
            if (T.IsSelected(s.get())) return true;
        for (auto& et : t.EffectTracks)
            for (auto& c : et->Collections)
                if (T.IsSelected(c->EffectScene.get())) return true;
        return false;
    }

    void WriteTrack(const TTrack& t) {
        // Sizes 1 with two payload bytes: what stored files and their readers rely on.
        W.WriteHeader(42, 1);
        // Stored inverted: 1 means the track is not used, which is how BeginTrack reads it.
        W.WriteU8(t.UseTrack ? 0 : 1);
        W.WriteU8(&t == T.SelectedTrack ? 1 : 0);
        // A track with nothing selected keeps its header only.
        if (Mode == TSaveMode::Selection && !TrackHasSelection(t)) return;
        for (auto& s : t.Scenes)
            if (Selected(s.get())) WriteScene(*s);
        for (auto& et : t.EffectTracks)
            WriteEffectTrack(*et);
        // The primary projector first: a reader makes the first one the track's primary.
        if (t.Projector) WriteZ(W, 242, FileName(t.Projector->Name));
        for (TLogicalProjector* p : t.Projectors)
            if (p && p != t.Projector) WriteZ(W, 242, FileName(p->Name));
    }

    void WriteScene(const TScene& s) {
        std::string source;
        if (IFrameSource* src = s.Source.load()) {
            source = FileName(src->GetFileName());
            // An export keeps only the base name behind ".\", so "C:\shows\a.ild" becomes
            // ".\a.ild"; the source named "Editor" is kept as it is.
            if (Mode == TSaveMode::Export && source != "Editor") source = ".\\" + BaseName(source);
        } else {
            // A scene whose framelist was not found when loaded writes back the name it was read
            // with.
            source = s.StoredSource;
        }
        if (source.size() > 255) {
            // The record holds 255 characters; a longer name cannot be found again.
            Fail(2);
            source.resize(255);
        }
        // The record is 256 name bytes, seven integers (28 bytes) and 228 zeros: 512 bytes in all.
        W.WriteHeader(10, SceneRecordSize);
        W.WriteBytes(source.data(), source.size());
        W.WriteZeros(256 - source.size());
        W.WriteI32(s.FirstFrame);
        W.WriteI32(s.LastFrame);
        // Selection saves move starts back by Offset; the 64-bit difference is clamped into the
        // 32-bit field.
        W.WriteI32(int32_t(std::clamp<int64_t>(
            int64_t(s.Start) - (Mode == TSaveMode::Selection ? O.Offset : 0), INT32_MIN, INT32_MAX)));
        W.WriteI32(s.Length);
        W.WriteI32(uint8_t(s.SceneKind));
        W.WriteI32(s.TextSpeed);
        W.WriteI32(s.TextMode);
        W.WriteZeros(228);
        WriteEffect(*s.Effect);
        // cp1252 text goes into a 50 chunk when every character encodes; otherwise the text goes
        // into a 51 chunk as UTF-16.
        if (auto b = EncodeCp1252(s.Text())) {
            WriteZ(W, 50, *b);
        } else {
            TChunkWriter text;
            WriteUtf16(text, s.Text());
            W.WriteHeader(51, uint32_t(text.Data.size()));
            W.WriteBytes(text.Data.data(), text.Data.size());
        }
    }

    // Counted as the reader takes it (six rotation doubles, three axes and a zero, 41 doubles, a
    // flag and seven zeros, nine centre doubles, then the tail), the record is 528 bytes; a 24
    // extension chunk of 256 bytes follows it.
    void WriteEffect(const TEffect& e) {
        W.WriteHeader(21, EffectRecordSize);
        // Start of the payload, kept for the size check at the end.
        const size_t at = W.Data.size();
        for (int i = 0; i < 3; ++i)
            W.WriteF64(e.RotStart[size_t(i)]), W.WriteF64(e.RotEnd[size_t(i)]);
        for (int i = 0; i < 3; ++i)
            W.WriteI32(e.RotAxis[size_t(i)]);
        // An always-zero integer; ReadEffect reads it into a local and ignores it.
        W.WriteI32(0);
        for (double v : {double(e.MoveXStart),   double(e.MoveXEnd),        double(e.MoveYStart),
                         double(e.MoveYEnd),     double(e.ReservedMove[0]), double(e.ReservedMove[1]),
                         double(e.SizeXStart),   double(e.SizeXEnd),        double(e.SizeYStart),
                         double(e.SizeYEnd),     double(e.SizeZStart),      double(e.SizeZEnd),
                         double(e.MoveXRepeat),  double(e.MoveYRepeat),     double(e.SizeXRepeat),
                         double(e.SizeYRepeat),  double(e.RotRepeat[0]),    double(e.RotRepeat[1]),
                         double(e.RotRepeat[2]), double(e.FadeIn),          double(e.FadeOut),
                         double(e.FlashOnFrom),  double(e.FlashOffFrom),    double(e.FlashOnTo),
                         double(e.FlashOffTo),   double(e.HueFromStart),    double(e.HueFromEnd),
                         double(e.HueToStart),   double(e.HueToEnd)})
            W.WriteF64(v);
        for (const auto& r : e.ReservedHue)
            W.WriteF64(r);
        W.WriteF64(e.FlashRepeat);
        W.WriteF64(e.HueRepeat);
        for (const auto& r : e.ReservedRepeat)
            W.WriteF64(r);
        // Marks the effect being edited; ReadEffect makes the marked one the edited effect again.
        W.WriteU8(T.EditedEffect == &e ? 1 : 0);
        W.WriteZeros(7);
        for (const auto& c : e.RotCentre)
            W.WriteF64(c.X), W.WriteF64(c.Y), W.WriteF64(c.Z);
        // Readers take a repeat below 1 as 1, which plays the same; writing it so keeps the bytes.
        W.WriteI32(std::max<int32_t>(e.FrameRepeat, 1));
        for (const auto& h : e.LayerHidden)
            W.WriteU8(h ? 1 : 0);
        // Draw is stored as two flags: In writes 1,0, Out writes 0,1 and any other mode 0,0.
        const TDrawMode draw = e.Draw;
        W.WriteU8(draw == TDrawMode::In ? 1 : 0);
        W.WriteU8(draw == TDrawMode::Out ? 1 : 0);
        W.WriteU8(e.DrawBack ? 1 : 0);
        // Stored as 2 and 1: readers compare with exactly these values.
        W.WriteU8(e.SmoothStart() ? 2 : 0);
        W.WriteU8(e.SmoothEnd() ? 1 : 0);
        W.WriteZeros(2);
        W.WriteI32(e.ExportParameter);
        const TRecolour recolour = e.Recolour;
        // Recolour is stored the same way: Pick 1,0, Rainbow 0,1, None 0,0.
        W.WriteU8(recolour == TRecolour::Pick ? 1 : 0);
        W.WriteU8(recolour == TRecolour::Rainbow ? 1 : 0);
        W.WriteZeros(2);
        W.WriteF64(e.RainbowRepeat);
        W.WriteU32(e.PickColour);
        W.WriteZeros(20);
        // Any other length fails the save with code 2, but the bytes stay written.
        if (W.Data.size() - at != EffectRecordSize) Fail(2);
        // 8 + 8 + 240 = 256 bytes.
        W.WriteHeader(24, ExtensionRecordSize);
        W.WriteF64(e.ReservedExtension);
        W.WriteF64(e.SizeZRepeat);
        W.WriteZeros(240);
    }

    // The selected collections are gathered first because their count precedes them in the 46
    // chunk (1 flag byte + 4 count bytes).
    void WriteEffectTrack(const TEffectTrack& et) {
        std::vector<const TEffectCollection*> list;
        for (auto& c : et.Collections)
            if (Selected(c->EffectScene.get())) list.push_back(c.get());
        W.WriteHeader(46, 5);
        W.WriteU8(et.UseTrack ? 0 : 1);
        W.WriteI32(int32_t(list.size()));
        for (const TEffectCollection* c : list) {
            // Size 32 with 33 payload bytes, as stored files have it.
            W.WriteHeader(60, 32);
            W.WriteU8(c->Enabled ? 1 : 0);
            const TScene& s = *c->EffectScene;
            W.WriteI32(int32_t(std::clamp<int64_t>(
                int64_t(s.Start) - (Mode == TSaveMode::Selection ? O.Offset : 0), INT32_MIN, INT32_MAX)));
            W.WriteI32(s.Length);
            // The single effects follow as their own chunks, as many as this count says.
            W.WriteI32(int32_t(c->Effects.size()));
            W.WriteZeros(20);
            for (auto& e : c->Effects)
                WriteSingle(*e);
        }
    }

    // Tags 70 to 74 follow the kinds in order, as ReadSingle maps tag - 70 back to a kind; sizes
    // are 13 = 1 + 3*4, 17 = 1 + 4*4 and 9 = 1 + 2*4.
    void WriteSingle(const TSingleEffect& e) {
        const uint8_t on = e.Enabled ? 1 : 0;
        switch (e.Kind()) {
        case TSingleEffectKind::Rotation: {
            auto& r = static_cast<const TEffectRotation&>(e);
            W.WriteHeader(70, 13), W.WriteU8(on), W.WriteI32(r.Axis), W.WriteI32(r.StartAngle),
                W.WriteI32(r.EndAngle);
            break;
        }
        case TSingleEffectKind::Translate:
        case TSingleEffectKind::Scale: {
            // Translate and Scale share the four-coordinate layout and differ only in their tag.
            auto& m = static_cast<const TEffectTranslate&>(e);
            W.WriteHeader(e.Kind() == TSingleEffectKind::Translate ? 71 : 72, 17);
            W.WriteU8(on), W.WriteI32(m.XStart), W.WriteI32(m.XEnd), W.WriteI32(m.YStart), W.WriteI32(m.YEnd);
            break;
        }
        case TSingleEffectKind::Spiral: {
            auto& s = static_cast<const TEffectSpiral&>(e);
            W.WriteHeader(73, 9), W.WriteU8(on), W.WriteI32(s.RadiusStart), W.WriteI32(s.SizeEnd);
            break;
        }
        case TSingleEffectKind::Sinus: {
            auto& s = static_cast<const TEffectSinus&>(e);
            W.WriteHeader(74, 9), W.WriteU8(on), W.WriteI32(s.Frequency), W.WriteI32(s.Amplitude);
            break;
        }
        }
    }

    TShowFile& F;
    TTimeline& T;
    TSaveMode Mode;
    TShowFile::TSaveOptions O;

public:
    // Set on any failure; the bytes written are still returned.
    bool Failed = false;
    // The first error of this writer: the process-wide error state is also written by playback.
    int32_t Code = 0;
};

// ---------------------------------------------------------------- reading

bool TopLevelTag(int32_t tag) {
    // Tags that can start a chunk at the outer level: a sub-chunk loop of an effect track or
    // collection stops at one of them and leaves it to Read.
    switch (tag) {
    case 10:
    case 20:
    case 21:
    case 24:
    case 30:
    case 40:
    case 41:
    case 42:
    case 45:
    case 46:
    case 50:
    case 51:
    case 60:
    case 240:
    case 242:
    case 310:
    case 311:
    case 316:
    case 317:
    case 510:
    case 530:
    case 540:
    case 550:
    case 560:
    case TagPackage:
        return true;
    default:
        return false;
    }
}

// Keeps the current track, scene, effect, effect track and projector while it walks the chunks,
// since most chunks attach to the last one of these read.
class TReader {
public:
    // ByName starts with the timeline's projectors, so a chunk naming one of them reuses it
    // instead of creating another.
    TReader(TShowFile& f, TLoadMode mode, int32_t timeOffset, int32_t trackOffset)
        : F(f), T(f.Timeline), Mode(mode), TimeOffset(timeOffset), TrackOffset(trackOffset), Hold(f.Timeline) {
        for (auto& p : T.Projectors)
            ByName.emplace(p->Name, p.get());
    }

    // Works on the caller's buffer; P stays valid only while that vector lives.
    void Read(const std::vector<uint8_t>& bytes) {
        P = bytes.data();
        End = bytes.size();
        Pos = 0;
        // A packaged show: the embedded show ends where its chunk ends, or where the file does
        // when the chunk claims more than there is.
        if (End >= 16 && LoadI32(P + 4) == TagPackage) {
            const int64_t size = LoadI32(P + 8);
            if (size < 0 || uint64_t(size) > End - 16)
                Problem(0, 0, "the packaged show's chunk runs past the end of the file");
            else
                End = 16 + size_t(size);
            Pos = 16;
        }
        // Stops when less than a full header remains or at a zero tag.
        while (End - Pos >= 16) {
            const size_t header = Pos;
            const int32_t tag = LoadI32(P + Pos + 4);
            if (tag == 0) break;
            // Track chunks always take 2 payload bytes, whatever the header's size field holds.
            if (tag == 42) {
                if (End - Pos - 16 < TrackPayload) {
                    Problem(117, header, "the track chunk is cut short");
                    break;
                }
                TChunkPayload p(P + Pos + 16, TrackPayload, int64_t(Pos) + 16);
                Pos += 16 + TrackPayload;
                BeginTrack(tag, p);
                continue;
            }
            // A collection outside an effect track; ReadCollection takes its own header and
            // payload.
            if (tag == 60) {
                ReadCollection(nullptr);
                continue;
            }
            // Any other chunk is taken by its size; a size running past the end stops the reading.
            TChunkPayload p;
            if (!Take(p)) break;
            Handle(tag, p, header);
        }
    }

    // Must run after Read: it needs the projector order Read gathered and the effect it marked.
    void Finish() {
        T.UpdateMasterScene();
        // Example: projectors A, B, C with the file listing C then A end up as C, A, B.
        if (Mode == TLoadMode::Plain || Mode == TLoadMode::Snapshot) {
            // Logical projectors in the order the file lists them, the others after them: each
            // put straight into its place.
            std::vector<std::unique_ptr<TLogicalProjector>> ordered(Listed.size()), others;
            for (auto& p : T.Projectors) {
                const auto it = ListedAt.find(p.get());
                if (it != ListedAt.end())
                    ordered[it->second] = std::move(p);
                else
                    others.push_back(std::move(p));
            }
            // Slots of listed projectors not found among the timeline's stay empty and are dropped
            // here.
            std::erase(ordered, nullptr);
            for (auto& p : others)
                ordered.push_back(std::move(p));
            T.Projectors = std::move(ordered);
        }
        // With no effect marked in the file, Marked is null and that is what is set.
        T.SetEditedEffect(Marked);
    }

private:
    // Every look-up by name goes through the reader's index: a file may name hundreds of
    // thousands of projectors.
    TLogicalProjector* ProjectorNamed(const std::string& name) {
        // try_emplace looks up and reserves in one step; the projector is created only on a name's
        // first use, so two chunks naming the same projector share it.
        auto [it, added] = ByName.try_emplace(name, nullptr);
        if (added) it->second = T.CreateProjector(name);
        return it->second;
    }

    // Puts p among the track's projectors as a 242 chunk does (the first one read replaces the
    // default), with the track's list known to the reader so that each costs a constant time.
    void AssignProjector(TTrack& t, TLogicalProjector* p) {
        // The first 242 chunk after a track header clears the track's projectors before adding its
        // own.
        if (t.FreshProjectors) {
            t.Projectors.clear();
            t.Projector = nullptr;
            t.FreshProjectors = false;
        }
        // The index is rebuilt when the track changed or its list changed size since, e.g. after a
        // 240 chunk.
        if (AssignedTrack != &t || Assigned.size() != t.Projectors.size()) {
            Assigned.clear();
            Assigned.insert(t.Projectors.begin(), t.Projectors.end());
            AssignedTrack = &t;
        }
        // A duplicate name is ignored; the first projector added becomes the primary.
        if (!Assigned.insert(p).second) return;
        t.Projectors.push_back(p);
        if (t.Projectors.size() == 1) t.Projector = p;
    }

    bool Adding() const { return Mode == TLoadMode::Add || Mode == TLoadMode::Paste; }

    // A code of 0 only lists the problem without recording an error; the list stops at MaxProblems
    // while codes are still recorded.
    void Problem(int32_t code, size_t offset, std::string what) {
        if (code) RecordError(code);
        if (F.Problems.size() < MaxProblems) F.Problems.push_back({code, int64_t(offset), std::move(what)});
    }

    // The next chunk's payload by its size; false (the reading ends) when the size runs past the end.
    bool Take(TChunkPayload& p) {
        const size_t header = Pos;
        const int32_t tag = LoadI32(P + Pos + 4);
        const int64_t size = LoadI32(P + Pos + 8);
        // Example: at Pos 0 with End 100, a size of 90 runs past the 84 bytes left, so reading
        // ends with Pos set to End.
        if (size < 0 || uint64_t(size) > End - Pos - 16) {
            Problem(0, header, "chunk " + std::to_string(tag) + " runs past the end of the file");
            Pos = End;
            return false;
        }
        p = TChunkPayload(P + Pos + 16, uint32_t(size), int64_t(Pos) + 16);
        Pos += 16 + size_t(size);
        return true;
    }

    // Returns 0 when no full header remains, which callers treat like the end tag.
    int32_t PeekTag() const { return End - Pos >= 16 ? LoadI32(P + Pos + 4) : 0; }

    TTrack* CurrentTrack() {
        if (!Track) {
            // Chunks before the first track chunk go to the first track.
            Track = T.Tracks.empty() ? T.AddTrack() : T.Tracks.front().get();
        }
        return Track;
    }

    // Chunk tags not listed here are skipped without a problem.
    void Handle(int32_t tag, TChunkPayload& p, size_t header) {
        switch (tag) {
        case 40:
        case 41:
            BeginTrack(tag, p);
            break;
        case 10:
            ReadScene(p, header);
            break;
        case 20:
        case 21:
            ReadEffect(tag, p, header);
            break;
        case 24: {
            if (!Effect) break;
            double a = 0, b = 0;
            // The extension needs two doubles; it is ignored when no effect record came before it.
            if (!p.ReadF64(a) || !p.ReadF64(b)) return Problem(115, header, "effect extension cut short");
            a = Finite(a, 1), b = Finite(b, 1);
            // Zero or non-finite repeats become 1.
            Effect->ReservedExtension = a == 0 ? 1.0 : a;
            Effect->SizeZRepeat = b == 0 ? 1.0 : b;
            break;
        }
        case 50:
            // Text attaches to the last scene read; before any scene, or after a failed one, it is
            // dropped.
            if (Scene) Scene->SetText(DecodeCp1252(BoundedString(p)));
            break;
        case 51:
            if (Scene) Scene->SetText(BoundedUtf16(p));
            break;
        case 45:
        case 46:
            ReadEffectTrack(tag, p, header);
            break;
        case 240:
        case 242: {
            // Adding keeps the projectors of the tracks it loads into.
            if (Adding()) break;
            const std::string name = NameFromFile(BoundedString(p));
            TTrack* t = CurrentTrack();
            TLogicalProjector* proj = ProjectorNamed(name);
            // A 240 chunk replaces the track's list with this one projector; a 242 chunk adds it
            // through AssignProjector.
            if (tag == 240) {
                t->Projectors.clear();
                t->Projector = nullptr;
                t->FreshProjectors = false;
                t->SetProjector(proj);
            } else {
                AssignProjector(*t, proj);
            }
            break;
        }
        case 310: {
            if (Adding()) break;
            const std::string name = NameFromFile(BoundedString(p));
            // A projector that no track plays on is still the show's: it keeps its devices.
            Projector = ProjectorNamed(name);
            // Listed keeps each projector's first mention for Finish's ordering.
            if (ListedAt.emplace(Projector, Listed.size()).second) Listed.push_back(Projector);
            // The file's entries replace the ones the projector had.
            auto lock = T.StructureLock();
            Projector->Devices.clear();
            break;
        }
        case 311:
        case 316: {
            // Devices belong to the projector of the last 310 chunk; before any, they are ignored.
            if (Adding() || !Projector) break;
            const std::string driver = NameFromFile(BoundedString(p));
            int32_t channel = 0;
            if (!p.ReadI32(channel)) return Problem(123, header, "device entry without a channel");
            // A 311 chunk sets the device, a 316 chunk adds one more.
            if (tag == 311)
                Projector->SetDevice(driver, channel);
            else
                Projector->AddDevice(driver, channel);
            break;
        }
        case 317:
            // The empty entry the writer emits for a standard device.
            if (!Adding() && Projector) Projector->AddDevice("", 0);
            break;
        case 510:
            T.ShowRemark = NameFromFile(BoundedString(p));
            break;
        case 530:
            if (Adding()) break;
            T.SongFile = NameFromFile(BoundedString(p));
            // The song loader gets the name exactly as stored.
            if (F.LoadSong) F.LoadSong(T.SongFile);
            break;
        case 550: {
            int32_t length = 0, begin = 0, end = 0;
            if (!p.ReadI32(length) || !p.ReadI32(begin) || !p.ReadI32(end))
                return Problem(128, header, "show length cut short");
            // Example: length 0, begin -5, end 10^9 gives length DefaultShowLength, begin 0 and
            // end DefaultShowLength.
            if (length < 1 || length > TTimeline::DefaultShowLength) length = TTimeline::DefaultShowLength;
            T.SetShowLength(length);
            begin = std::clamp(begin, 0, length);
            end = std::clamp(end, begin, length);
            F.BeginMarker = begin;
            F.EndMarker = end;
            break;
        }
        case 560:
            F.ShowInfo = BoundedUtf16(p);
            break;
        case 540:
            ReadFont(p, header);
            break;
        default:
            break; // unknown chunks (30 among them) are skipped by their size
        }
    }

    // Tag 40 has no flag byte, 41 has the disabled flag, 42 has disabled and selected flags.
    void BeginTrack(int32_t tag, TChunkPayload& p) {
        uint8_t disabled = 0, selected = 0;
        if (tag != 40) p.ReadU8(disabled);
        if (tag == 42) p.ReadU8(selected);
        if (Adding()) {
            // Example: TrackOffset 2 sends the first track chunk to track 2 and the next to track
            // 3; indexes past the end add tracks, and a negative result is clamped to 0.
            const int64_t index = std::max<int64_t>(int64_t(TrackOffset) + TrackChunks, 0);
            Track = index < int64_t(T.Tracks.size()) ? T.Tracks[size_t(index)].get() : T.AddTrack();
        } else {
            // A replacing load puts its first track into the first track there is and selects it;
            // a later selected flag moves the selection.
            if (TrackChunks == 0 && !T.Tracks.empty()) {
                Track = T.Tracks.front().get();
                T.SelectedTrack = Track;
            } else {
                Track = T.AddTrack();
            }
            if (disabled == 1) Track->UseTrack = false;
            if (selected == 1) T.SelectedTrack = Track;
        }
        ++TrackChunks;
        // The current scene, effect and effect track are forgotten, so chunks after a track header
        // never attach to the previous track's.
        EffectTrackChunks = 0;
        Track->FreshProjectors = true;
        Scene = nullptr;
        Effect = nullptr;
        EffectTrack = nullptr;
    }

    // Candidate files of a stored framelist name, in the order they are tried.
    std::vector<std::string> Candidates(const std::string& stored, bool onlyCurrentFolder) const {
        // Example: "C:\shows\a.ild" gives itself, "C:/shows/a.ild", Folder + "/a.ild" and the
        // working folder + "/a.ild"; for a show read from a framelist only the last one is tried.
        std::vector<std::string> out;
        const std::string utf8 = NameFromFile(stored);
        const std::string base = BaseName(utf8);
        if (!onlyCurrentFolder) {
            out.push_back(utf8);
            std::string slashed = utf8;
            std::replace(slashed.begin(), slashed.end(), '\\', '/');
            out.push_back(slashed);
            if (!Folder.empty() && !base.empty()) out.push_back(Folder + "/" + base);
        }
        if (!base.empty()) {
            // Once a load: a show may name thousands of framelists that are not found.
            if (!WorkingFolder) WorkingFolder = CurrentFolder();
            out.push_back(*WorkingFolder + "/" + base);
        }
        return out;
    }

    // Gives null when no finder is set or the name is empty.
    IFrameSource* Find(const std::string& stored, uint8_t kind) {
        if (!F.FindFramelist || stored.empty()) return nullptr;
        TFramelistQuery q;
        q.Stored = NameFromFile(stored);
        q.IldaShow = kind == skShowFromFramelist;
        // "Editor" names the editor's own source; no file is tried.
        if (stored == "Editor") {
            q.Kind = TFramelistQuery::Editor;
            return F.FindFramelist(q);
        }
        // Only candidates that exist as regular files reach the finder; when it refuses one, the
        // next is tried.
        for (const std::string& c : Candidates(stored, q.IldaShow))
            if (IsFile(c)) {
                q.Kind = TFramelistQuery::Open;
                q.File = c;
                if (IFrameSource* s = F.FindFramelist(q)) return s;
            }
        // Last, the finder is asked for the stored name's base name.
        q.Kind = TFramelistQuery::Ask;
        q.File = BaseName(q.Stored);
        return F.FindFramelist(q);
    }

    void ReadScene(TChunkPayload& p, size_t header) {
        char name[256];
        int32_t first = 0, last = 0, start = 0, length = 0, kind = 0, speed = 0, mode = 0;
        // Needs 256 + 7 * 4 = 284 bytes; when short, scene and effect are reset so following
        // effect and text chunks are dropped.
        if (!p.ReadBytes(name, 256) || !p.ReadI32(first) || !p.ReadI32(last) || !p.ReadI32(start) ||
            !p.ReadI32(length) || !p.ReadI32(kind) || !p.ReadI32(speed) || !p.ReadI32(mode)) {
            Scene = nullptr;
            Effect = nullptr;
            return Problem(113, header, "scene record cut short");
        }
        // strnlen stops at 256, so a name without a zero still stays inside the buffer.
        const std::string stored(name, strnlen(name, 256));
        const auto k = uint8_t(kind);
        TTrack* t = CurrentTrack();
        IFrameSource* source = Find(stored, k);
        TScene* s = source ? t->AddScene(source, first, 0) : t->AddScene();
        // Adding shifts starts by TimeOffset; RequestedStart keeps the shifted value clamped to
        // int32, Start goes through ClampStart.
        const int64_t at = int64_t(start) + (Adding() ? TimeOffset : 0);
        s->RequestedStart = int32_t(std::clamp<int64_t>(at, INT32_MIN, INT32_MAX));
        s->Start = ClampStart(at);
        // A scene is at least 4 ticks and at most a whole show long (so its end stays a number).
        s->Length = std::clamp(length, MinSceneLength, TTimeline::DefaultShowLength);
        if (source) {
            s->SetRange(first, last);
        } else if (!stored.empty()) {
            s->StoredSource = stored;
            s->SetRange(first, last);
            Problem(0, header, "framelist \"" + NameFromFile(stored) + "\" not found");
        }
        s->SceneKind = k;
        s->TextMode = mode;
        s->TextSpeed = speed;
        SanitiseIfOffered(*s);
        // Only adding loads collect and select what they read.
        if (Adding()) Loaded(s);
        Scene = s;
        Effect = s->Effect.get();
    }

    // Appends to the selection without checking for duplicates, because a scene just read cannot
    // already be there.
    void Loaded(TScene* s) {
        F.Loaded.push_back(s);
        // A scene just read cannot be selected yet: no search through a selection that a large
        // paste makes long.
        if (auto* es = dynamic_cast<TEffectScene*>(s))
            T.SelectedEffectScenes.push_back(es);
        else
            T.SelectedScenes.push_back(s);
        s->Changed();
    }

    void ReadEffect(int32_t tag, TChunkPayload& p, size_t header) {
        if (!Effect) return;
        TEffect& e = *Effect;
        // Six rotation doubles, then 41 more read after the axes.
        double d[47];
        int32_t axis[3], zero;
        uint8_t selected = 0;
        bool ok = true;
        for (int i = 0; i < 6; ++i)
            ok = ok && p.ReadF64(d[i]);
        for (int i = 0; i < 3; ++i)
            ok = ok && p.ReadI32(axis[i]);
        ok = ok && p.ReadI32(zero);
        for (int i = 6; i < 47; ++i)
            ok = ok && p.ReadF64(d[i]);
        ok = ok && p.ReadU8(selected);
        // All 393 bytes up to the selected flag must be there before the effect is changed.
        if (!ok) return Problem(114, header, "effect record cut short");
        for (int i = 0; i < 3; ++i) {
            e.RotStart[size_t(i)] = Finite(d[2 * i], 0);
            e.RotEnd[size_t(i)] = Finite(d[2 * i + 1], 0);
            e.RotAxis[size_t(i)] = std::clamp(axis[i], 0, 2);
        }
        const double* v = d + 6;
        e.MoveXStart = Finite(v[0], 0), e.MoveXEnd = Finite(v[1], 0), e.MoveYStart = Finite(v[2], 0),
        e.MoveYEnd = Finite(v[3], 0);
        // Reserved values are copied as read, without the finite check.
        e.ReservedMove[0] = v[4], e.ReservedMove[1] = v[5];
        e.SizeXStart = Finite(v[6], 1), e.SizeXEnd = Finite(v[7], 1), e.SizeYStart = Finite(v[8], 1),
        e.SizeYEnd = Finite(v[9], 1), e.SizeZStart = Finite(v[10], 1), e.SizeZEnd = Finite(v[11], 1);
        e.MoveXRepeat = Finite(v[12], 1), e.MoveYRepeat = Finite(v[13], 1), e.SizeXRepeat = Finite(v[14], 1),
        e.SizeYRepeat = Finite(v[15], 1);
        for (int i = 0; i < 3; ++i)
            e.RotRepeat[size_t(i)] = Finite(v[16 + i], 1);
        // Non-finite values take the defaults given here, e.g. a fade-out of 1 and flash values of
        // 25 and 0.
        e.FadeIn = Finite(v[19], 0), e.FadeOut = Finite(v[20], 1);
        e.FlashOnFrom = Finite(v[21], 25), e.FlashOffFrom = Finite(v[22], 0), e.FlashOnTo = Finite(v[23], 25),
        e.FlashOffTo = Finite(v[24], 0);
        e.HueFromStart = Finite(v[25], 0), e.HueFromEnd = Finite(v[26], 0), e.HueToStart = Finite(v[27], 0),
        e.HueToEnd = Finite(v[28], 0);
        for (size_t i = 0; i < 8; ++i)
            e.ReservedHue[i] = v[29 + i];
        e.FlashRepeat = Finite(v[37], 1), e.HueRepeat = Finite(v[38], 1);
        e.ReservedRepeat[0] = v[39], e.ReservedRepeat[1] = v[40];
        if (selected == 1) Marked = &e;
        // The seven bytes after the flag bring the position to 400, where the centres start.
        p.Skip(7);
        double c[9];
        // Only tag 21 records carry centres; a tag 20 record, or one too short for nine doubles,
        // gets 2048 for every centre.
        bool centres = tag == 21;
        for (int i = 0; i < 9; ++i)
            centres = centres && p.ReadF64(c[i]);
        for (size_t i = 0; i < 3; ++i) {
            if (centres)
                e.RotCentre[i].Set(FiniteFloat(c[3 * i]), FiniteFloat(c[3 * i + 1]),
                                   FiniteFloat(c[3 * i + 2]));
            else
                e.RotCentre[i].Set(2048, 2048, 2048);
        }
        // A tag 20 record of at least 472 bytes has its tail where a 21 record has it; a shorter
        // one is read on from byte 400.
        if (tag == 20 && p.Size() >= 472) p.Skip(uint32_t(472 - p.Position()));
        int32_t repeat = 0, exportParameter = 0;
        uint8_t hidden[5], in = 0, out = 0, back = 0, smoothStart = 0, smoothEnd = 0, pick = 0, rainbow = 0;
        uint32_t colour = 0;
        double rainbowRepeat = 1;
        if (!p.ReadI32(repeat) || !p.ReadBytes(hidden, 5) || !p.ReadU8(in) || !p.ReadU8(out) ||
            !p.ReadU8(back) || !p.ReadU8(smoothStart) || !p.ReadU8(smoothEnd) || !p.Skip(2) ||
            !p.ReadI32(exportParameter) || !p.ReadU8(pick) || !p.ReadU8(rainbow) || !p.Skip(2) ||
            !p.ReadF64(rainbowRepeat) || !p.ReadU32(colour))
            return Problem(114, header, "effect record cut short");
        // Repeats below 1 become 1.
        e.FrameRepeat = std::max(repeat, 1);
        for (size_t i = 0; i < 5; ++i)
            e.LayerHidden[i] = hidden[i] == 1;
        // In wins when both flags are set.
        e.Draw = in == 1 ? TDrawMode::In : out == 1 ? TDrawMode::Out : TDrawMode::All;
        e.DrawBack = back == 1;
        // Smooth start is on only for the value 2 and smooth end only for 1, matching the writer.
        e.SetSmooth(smoothStart == 2, smoothEnd == 1);
        // Example: 0 or 899 becomes 5000, 900 stays 900.
        e.ExportParameter = exportParameter < 900 ? 5000 : exportParameter;
        e.Recolour = pick == 1 ? TRecolour::Pick : rainbow == 1 ? TRecolour::Rainbow : TRecolour::None;
        e.RainbowRepeat = Finite(rainbowRepeat, 1);
        e.PickColour = colour;
        SanitiseIfOffered(e);
    }

    void ReadEffectTrack(int32_t tag, TChunkPayload& p, size_t header) {
        TTrack* t = CurrentTrack();
        uint8_t disabled = 0;
        p.ReadU8(disabled);
        const size_t v = EffectTrackChunks++;
        // Adding fills the track's effect tracks in order: the second 45 or 46 chunk after a track
        // header goes into its second effect track, and new ones are added past the end.
        if (Adding() && v < t->EffectTracks.size())
            EffectTrack = t->EffectTracks[v].get();
        else
            EffectTrack = t->AddEffectTrack();
        // A 45 chunk read while adding keeps the existing flag.
        if (tag == 46 || !Adding()) EffectTrack->UseTrack = disabled != 1;
        // Tag 45 has no count and no collections.
        if (tag == 45) return;
        int32_t n = 0;
        if (!p.ReadI32(n)) return Problem(118, header, "effect track without a count");
        // Every sub-chunk takes at least a header, so the count cannot outrun the data.
        for (int32_t i = 0; i < n && End - Pos >= 16; ++i) {
            const int32_t sub = PeekTag();
            if (sub == 60) {
                ReadCollection(EffectTrack);
            } else if (sub == 0 || TopLevelTag(sub)) {
                break;
            } else {
                TChunkPayload skip;
                if (!Take(skip)) break;
            }
        }
    }

    // Reads its own header: the size field is not used, 33 payload bytes always are.
    void ReadCollection(TEffectTrack* et) {
        const size_t header = Pos;
        if (End - Pos - 16 < CollectionPayload) {
            Problem(119, header, "collection chunk cut short");
            Pos = End;
            return;
        }
        TChunkPayload p(P + Pos + 16, CollectionPayload, int64_t(Pos) + 16);
        Pos += 16 + CollectionPayload;
        uint8_t enabled = 0;
        int32_t start = 0, length = 0, n = 0;
        // The 13 bytes read fit in the 33 taken, so these reads cannot fail; the last 20 bytes are
        // not read.
        p.ReadU8(enabled), p.ReadI32(start), p.ReadI32(length), p.ReadI32(n);
        if (!et) {
            // A collection outside an effect track joins the current one.
            TTrack* t = CurrentTrack();
            if (!EffectTrack || EffectTrack->ParentTrack != t) {
                EffectTrack = t->AddEffectTrack();
                // Counted like an effect track chunk, so a later one in an adding load maps to the
                // next index.
                ++EffectTrackChunks;
            }
            et = EffectTrack;
        }
        auto owned = std::make_unique<TEffectCollection>();
        TEffectCollection* c = owned.get();
        c->Enabled = enabled == 1;
        TEffectScene& s = *c->EffectScene;
        // Adding shifts the collection's start by TimeOffset, as for scenes.
        const int64_t at = int64_t(start) + (Adding() ? TimeOffset : 0);
        s.RequestedStart = int32_t(std::clamp<int64_t>(at, INT32_MIN, INT32_MAX));
        s.Start = ClampStart(at);
        s.Length = std::clamp(length, MinSceneLength, TTimeline::DefaultShowLength);
        et->AttachCollection(std::move(owned));
        if (Adding()) Loaded(&s);
        // Up to n sub-chunks follow, each taken by its size even when it is not a single effect.
        for (int32_t i = 0; i < n && End - Pos >= 16; ++i) {
            const int32_t sub = PeekTag();
            if (sub == 0 || TopLevelTag(sub)) break;
            const size_t subHeader = Pos;
            TChunkPayload e;
            if (!Take(e)) break;
            ReadSingle(*c, sub, e, subHeader);
        }
    }

    // Tags outside 70 to 74 are skipped without a problem.
    void ReadSingle(TEffectCollection& c, int32_t tag, TChunkPayload& p, size_t header) {
        static constexpr uint32_t sizes[5] = {13, 17, 17, 9, 9};
        if (tag < 70 || tag > 74) return;
        // The size must match exactly, e.g. 13 for a rotation chunk with tag 70.
        if (p.Size() != sizes[tag - 70]) {
            Problem(120, header, "single effect of an unexpected size");
            return;
        }
        auto e = TSingleEffect::Create(TSingleEffectKind(tag - 70), &c);
        uint8_t on = 0;
        int32_t a = 0, b = 0, x = 0, y = 0;
        // Every kind starts with the flag and two integers; Rotation reads one more, Translate and
        // Scale two more.
        p.ReadU8(on), p.ReadI32(a), p.ReadI32(b);
        e->Enabled = on == 1;
        switch (e->Kind()) {
        case TSingleEffectKind::Rotation: {
            p.ReadI32(x);
            auto& r = static_cast<TEffectRotation&>(*e);
            r.Axis = a, r.StartAngle = b, r.EndAngle = x;
            break;
        }
        case TSingleEffectKind::Translate:
        case TSingleEffectKind::Scale: {
            p.ReadI32(x), p.ReadI32(y);
            auto& m = static_cast<TEffectTranslate&>(*e);
            m.XStart = a, m.XEnd = b, m.YStart = x, m.YEnd = y;
            break;
        }
        case TSingleEffectKind::Spiral: {
            auto& s = static_cast<TEffectSpiral&>(*e);
            s.RadiusStart = a, s.SizeEnd = b;
            break;
        }
        case TSingleEffectKind::Sinus: {
            auto& s = static_cast<TEffectSinus&>(*e);
            s.Frequency = a, s.Amplitude = b;
            break;
        }
        }
        SanitiseIfOffered(*e);
        c.AddEffect(std::move(e));
    }

    // Adding loads keep the current font.
    void ReadFont(TChunkPayload& p, size_t header) {
        if (Adding()) return;
        int32_t vector = 0, size = 0;
        uint8_t charset = 0, style = 0;
        if (!p.ReadI32(vector) || !p.ReadI32(size) || !p.ReadU8(charset) || !p.ReadU8(style))
            return Problem(127, header, "font chunk cut short");
        TShowFont font;
        font.VectorFont = vector == 1;
        font.Size = size;
        font.Charset = charset;
        font.Style = style;
        // A font name never leads out of the fonts folder.
        font.Name = BaseName(NameFromFile(BoundedString(p)));
        // F.Font is set before the check, so it keeps the name read; only the copy handed to
        // ApplyFont loses it.
        F.Font = font;
        // An empty name, ".", ".." or a name missing from the fonts folder is reported and cleared
        // for a vector font.
        if (font.VectorFont && (font.Name.empty() || font.Name == "." || font.Name == ".." ||
                                !IsFile(FontsFolder() + "/" + font.Name))) {
            Problem(126, header, "vector font \"" + font.Name + "\" not found in the fonts folder");
            font.Name.clear();
        }
        // A nonzero result of ApplyFont is recorded as a problem with that code.
        if (F.ApplyFont) {
            if (const int32_t code = F.ApplyFont(font))
                Problem(code, header, "font \"" + font.Name + "\" not used");
        }
    }

    TShowFile& F;
    TTimeline& T;
    TLoadMode Mode;
    int32_t TimeOffset, TrackOffset;

public:
    // Folder of the show being read, tried for framelists named in it; empty when the bytes have
    // no file name.
    std::string Folder;

private:
    // Buffer, its end and the next chunk's offset; End is moved in for a packaged show.
    const uint8_t* P = nullptr;
    size_t End = 0, Pos = 0;
    TTrack* Track = nullptr;
    TScene* Scene = nullptr;
    TEffect* Effect = nullptr;
    TEffectTrack* EffectTrack = nullptr;
    TLogicalProjector* Projector = nullptr;
    // The effect whose record carried the selected flag; the last such record wins.
    TBaseEffect* Marked = nullptr;
    // Projectors in the order the 310 chunks first named them, with each one's index in ListedAt.
    std::vector<TLogicalProjector*> Listed;
    std::unordered_map<TLogicalProjector*, size_t> ListedAt;
    std::unordered_map<std::string, TLogicalProjector*> ByName;
    // Projectors of AssignedTrack, for duplicate checks in AssignProjector.
    std::unordered_set<TLogicalProjector*> Assigned;
    TTrack* AssignedTrack = nullptr;
    mutable std::optional<std::string> WorkingFolder;
    TTimeline::TLayoutHold Hold;
    // Track chunks read so far, used for track placement when adding; EffectTrackChunks counts
    // within the current track.
    int32_t TrackChunks = 0;
    size_t EffectTrackChunks = 0;
};

} // namespace

// Example: "a/show.flx" gives "a/show.~flx", while "a.b/show" has its dot before the slash and
// gives "a.b/show.~".
std::string BackupName(const std::string& file) {
    const size_t slash = file.find_last_of('/');
    const size_t dot = file.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return file + ".~";
    return file.substr(0, dot) + ".~" + file.substr(dot + 1);
}

// One TagPackage chunk whose size is the show's length and whose payload is the show, as Read
// unwraps it.
std::vector<uint8_t> PackageShow(const std::vector<uint8_t>& show) {
    TChunkWriter w;
    w.WriteHeader(TagPackage, uint32_t(show.size()));
    w.WriteBytes(show.data(), show.size());
    return std::move(w.Data);
}

// The structure lock is held for the whole write; error receives the writer's first code, 0 when
// none.
std::vector<uint8_t> TShowFile::ShowBytes(TSaveMode mode, const TSaveOptions& options, int32_t* error) {
    auto lock = Timeline.StructureLock();
    TWriter w(*this, mode, options);
    w.Write();
    if (error) *error = w.Code;
    return std::move(w.W.Data);
}

TResult TShowFile::SaveShow(const std::string& requested, TSaveMode mode, const TSaveOptions& options) {
    Errors().Clear();
    std::string file = requested;
    // A dialog path containing "t_m_p" is saved into the program folder under the same base name,
    // and the user is told where.
    if (options.FromDialog && file.find("t_m_p") != std::string::npos) {
        const std::string folder = ProgramFolder();
        file = folder + "/" + BaseName(file);
        if (OnMessage)
            OnMessage("An incorrect foldername occured, the show was saved in " + folder, "Incorrect folder");
    }
    // Written under the lock, which is released before any file work.
    TWriter w(*this, mode, options);
    {
        auto lock = Timeline.StructureLock();
        w.Write();
    }
    TResult r;
    // The new bytes go to the atomic file and replace the old show only on Commit.
    TAtomicFile out;
    r = out.Open(file);
    if (r) {
        out.Write(w.W.Data.data(), w.W.Data.size());
        // A backup is made only when enabled, when not saving a snapshot and when the file already
        // exists.
        if (mode != TSaveMode::Snapshot && Settings().backups && IsFile(file)) {
            // The old file stays under its name until the new one replaces it in one step.
            const std::string backup = BackupName(file);
            std::error_code ec;
            fs::remove(backup, ec);
            // A hard link is tried first; when it fails the old file is copied instead.
            fs::create_hard_link(file, backup, ec);
            if (ec) fs::copy_file(file, backup, fs::copy_options::overwrite_existing, ec);
            // The user asked for the old show to be kept: without its copy it is not replaced.
            if (ec) r = TResult::Fail(backup, -1, "the backup copy could not be made: " + ec.message());
        }
        // Commit is skipped when the backup failed, so the old show stays in place.
        if (r) r = out.Commit();
    }
    // Only this save's own outcome counts: the play thread records its errors meanwhile.
    int32_t code = w.Code;
    if (!r) RecordError(7), code = 7;
    // Writer errors also fail the save, even though the file was committed.
    if (w.Failed || !r) {
        char text[80];
        std::snprintf(text, sizeof text, "An error (%d) occured while saving", int(code));
        if (OnStatus) OnStatus(text);
        return TResult::Fail(file, -1, r ? std::string(text) : std::string(text) + ": " + r.Message);
    }
    // Only a full save renames the show and clears its changed state.
    if (mode == TSaveMode::Full) {
        FileName = file;
        Changed = false;
        if (Timeline.ChangedFlag) *Timeline.ChangedFlag = false;
    }
    return TResult::Success();
}

// Runs under the structure lock; Problems and Loaded describe only this load.
void TShowFile::LoadShowBytes(const std::vector<uint8_t>& bytes, const std::string& name, TLoadMode mode,
                              int32_t timeOffset, int32_t trackOffset) {
    auto lock = Timeline.StructureLock();
    Problems.clear();
    Loaded.clear();
    // Plain and Snapshot loads start from an empty show with default length, remark, song and
    // info.
    if (mode == TLoadMode::Plain || mode == TLoadMode::Snapshot) {
        Timeline.ClearShow();
        Timeline.MasterScene->Start = 0;
        Timeline.MasterScene->Length = 100;
        Timeline.ShowRemark.clear();
        Timeline.SongFile.clear();
        Timeline.SetShowLength(TTimeline::DefaultShowLength);
        ShowInfo.clear();
    } else {
        // Adding loads clear the selection so that it ends up holding only what Loaded adds.
        Timeline.ClearSelection();
    }
    TReader r(*this, mode, timeOffset, trackOffset);
    // Empty when no file name is given, which drops the show's folder from the framelist
    // candidates.
    r.Folder = name.empty() ? std::string() : FolderOf(name);
    r.Read(bytes);
    r.Finish();
    // A plain load leaves the show unchanged, Add and Paste mark it changed, and a snapshot leaves
    // the flags as they were.
    if (mode == TLoadMode::Plain) {
        Changed = false;
        if (Timeline.ChangedFlag) *Timeline.ChangedFlag = false;
    } else if (mode != TLoadMode::Snapshot) {
        Changed = true;
        Timeline.SetChanged();
    }
}

// Checks only the first header: a zero first word, 1 in the word at offset 12, and a size no
// larger than what follows.
TResult CheckShowBytes(const std::vector<uint8_t>& bytes, const std::string& name) {
    constexpr size_t header = 16;
    auto le32 = [&](size_t at) {
        return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
               uint32_t(bytes[at + 3]) << 24;
    };
    if (bytes.size() < header) return TResult::Fail(name, 0, "not a show file (no chunk)");
    if (le32(0) != 0 || le32(12) != 1) return TResult::Fail(name, 0, "not a show file (bad chunk header)");
    // Example: 100 bytes allow a first chunk size of up to 84.
    if (le32(8) > bytes.size() - header) return TResult::Fail(name, 8, "not a show file (first chunk runs past the end)");
    return TResult::Success();
}

TResult TShowFile::LoadShow(const std::string& file, TLoadMode mode, int32_t timeOffset,
                            int32_t trackOffset) {
    // A plain load of a .SHO file goes to the legacy import instead.
    if (UpperExtension(file) == ".SHO" && mode == TLoadMode::Plain) return ImportLegacyShow(file);
    TChunkReader bytes;
    TResult r = bytes.LoadFile(file);
    if (!r) return r;
    // What is no show at all must not clear the open one.
    r = CheckShowBytes(bytes.Bytes(), file);
    if (!r) return r;
    LoadShowBytes(bytes.Bytes(), file, mode, timeOffset, trackOffset);
    // Only a plain load takes the file's name; adding and snapshot loads keep the current one.
    if (mode == TLoadMode::Plain) FileName = file;
    return TResult::Success();
}

// Loads into the given timeline through a short-lived show file with only a framelist finder set.
TResult LoadShowFile(TTimeline& timeline, const std::string& file, const TFramelistFinder& finder) {
    TShowFile f(timeline);
    f.FindFramelist = finder;
    return f.LoadShow(file, TLoadMode::Plain);
}

} // namespace corva
