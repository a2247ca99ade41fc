// Sessions (.kvs) and key assignments (.kvk) of the live player, as text tables.
//
//   "Shows"    num ; file                      48 records, the slots' framelist files
//   "Effects"  num ; presizex ; ... ; flash    48 records, effect values of the loaded slots
//   "Keys"     128 unnamed fields              records 1-16: the note map of channels 0..15,
//                                              record 17: field 0 is 1 in offset mode
//
// Older sessions have fewer effect fields: 13 (up to speedsin), 14 (with picrep), 20 (with the
// colours and thresholds); every reader takes what the table holds.
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "core/TextTable.h"
#include "editor/DisplayableObject.h"
#include "live/LivePlayer.h"

namespace corva {

namespace fs = std::filesystem;

namespace {

const char* const kEffectFields[] = {
    "num",       "presizex", "presizey",      "preposx", "preposy", "sizex",    "sizey",
    "posx",      "posy",     "speedx",        "speedy",  "speedz",  "speedsin", "picrep",
    "changecol", "col",      "rainbowrepeat", "threshx", "threshy", "threshz",  "flash"};
constexpr int32_t kEffectFieldCount = 21;
constexpr int32_t kKeyFields = 128;

// Values from files are kept within what the controls can set, so that a damaged session cannot
// blow the picture up or stall the frame stepping.
int32_t ClampInt(CRecord& r, int32_t i, int32_t lo, int32_t hi) {
    return std::clamp(r.GetInt(i), lo, hi);
}
double ClampSpeed(CRecord& r, int32_t i, double limit) {
    const double v = r.GetFloat(i);
    return std::isfinite(v) ? std::clamp(v, -limit, limit) : 0.0;
}

CRecord* FindRecord(CTextTable* t, int32_t num) {
    if (!t) return nullptr;
    for (auto& r : t->Records)
        if (r->GetInt(0) == num && !r->GetString(0).empty()) return r.get();
    return nullptr;
}

void ReadEffect(CRecord& r, int32_t fields, TLiveEffect& e) {
    e.PreSizeX = ClampInt(r, 1, 0, 1000), e.PreSizeY = ClampInt(r, 2, 0, 1000);
    e.PrePosX = ClampInt(r, 3, -1000, 1000), e.PrePosY = ClampInt(r, 4, -1000, 1000);
    e.PostSizeX = ClampInt(r, 5, 0, 1000), e.PostSizeY = ClampInt(r, 6, 0, 1000);
    e.PostPosX = ClampInt(r, 7, -1000, 1000), e.PostPosY = ClampInt(r, 8, -1000, 1000);
    // The sliders reach one radian per tick for the rotations and half of it for the sine.
    e.SpeedX = ClampSpeed(r, 9, 1), e.SpeedY = ClampSpeed(r, 10, 1), e.SpeedZ = ClampSpeed(r, 11, 1);
    e.SineSpeed = ClampSpeed(r, 12, TLiveEffect::MaxSpeed);
    if (fields > 13) e.PicRep = ClampInt(r, 13, -TLiveEffect::MaxPicRep, TLiveEffect::MaxPicRep);
    if (fields >= 20) {
        e.ChangeColor = ClampInt(r, 14, LiveColourNone, LiveColourRainbow);
        e.Color = uint32_t(r.GetInt(15)) & 0xFFFFFF;
        e.RainbowRepeat = ClampInt(r, 16, 1, TLiveEffect::MaxRainbowRepeat);
        e.StepsX = ClampInt(r, 17, 1, TLiveEffect::MaxSteps);
        e.StepsY = ClampInt(r, 18, 1, TLiveEffect::MaxSteps);
        e.StepsZ = ClampInt(r, 19, 1, TLiveEffect::MaxSteps);
    }
    if (fields > 20) e.Flash = ClampInt(r, 20, 0, TLiveEffect::MaxFlash);
}

void WriteEffect(CRecord& r, const TLiveEffect& e) {
    r.SetInt(1, e.PreSizeX), r.SetInt(2, e.PreSizeY), r.SetInt(3, e.PrePosX), r.SetInt(4, e.PrePosY);
    r.SetInt(5, e.PostSizeX), r.SetInt(6, e.PostSizeY), r.SetInt(7, e.PostPosX), r.SetInt(8, e.PostPosY);
    r.SetFloat(9, e.SpeedX), r.SetFloat(10, e.SpeedY), r.SetFloat(11, e.SpeedZ), r.SetFloat(12, e.SineSpeed);
    r.SetInt(13, e.PicRep), r.SetInt(14, e.ChangeColor), r.SetInt(15, int32_t(uint32_t(e.Color)));
    r.SetInt(16, int32_t(Nearest(e.RainbowRepeat)));
    r.SetInt(17, e.StepsX), r.SetInt(18, e.StepsY), r.SetInt(19, e.StepsZ), r.SetInt(20, e.Flash);
}

// A session names its framelists as they were loaded; one moved along with its session is found
// beside it.
std::string Resolve(const std::string& file, const std::string& session) {
    std::error_code ec;
    if (fs::exists(file, ec) || fs::path(file).is_absolute()) return file;
    const fs::path beside = fs::path(session).parent_path() / file;
    return fs::exists(beside, ec) ? beside.string() : file;
}

} // namespace

void TLivePlayer::WriteKeysTable(CTextDB& db) const {
    CTextTable* t = db.CreateTable("Keys", kKeyFields);
    for (const auto& channel : NoteMap) {
        t->Append();
        for (int32_t n = 0; n < kKeyFields; ++n)
            t->Current->SetInt(n, channel[size_t(n)]);
    }
    t->Append();
    t->Current->SetInt(0, OffsetMode ? 1 : 0);
}

void TLivePlayer::ReadKeysTable(CTextTable& t) {
    const int32_t records = std::min(t.GetRecordCount(), 16);
    for (int32_t ch = 0; ch < records; ++ch) {
        CRecord& r = *t.Records[size_t(ch)];
        auto& map = NoteMap[size_t(ch)];
        // A table of fewer fields leaves the notes it does not name as they were.
        const int32_t fields = std::min(kKeyFields, t.GetFieldCount());
        for (int32_t n = 0; n < fields; ++n) {
            const int32_t v = r.GetInt(n);
            // Anything but a slot, the stop key or "nothing" would start a slot that is not there.
            map[size_t(n)] = v >= -1 && v <= LiveSlotCount ? v : -1;
        }
    }
    if (t.GetRecordCount() > 16) OffsetMode = t.Records[16]->GetInt(0) != 0;
    KeysChanged = false;
}

TResult TLivePlayer::SaveKeys(const std::string& file) {
    CTextDB db;
    WriteKeysTable(db);
    TResult r = db.SaveToFile(file);
    if (r) KeysChanged = false;
    return r;
}

TResult TLivePlayer::OpenKeys(const std::string& file) {
    CTextDB db;
    TResult r = db.LoadFromFile(file);
    if (!r) return r;
    CTextTable* t = db.FindTable("Keys");
    if (!t) return TResult::Fail(file, -1, "no table \"Keys\"");
    ReadKeysTable(*t);
    Notify();
    return TResult::Success();
}

TResult TLivePlayer::SaveSession(const std::string& file, bool withKeys) {
    CTextDB db;
    CTextTable* shows = db.CreateTable("Shows", 2);
    shows->SetFieldName(0, "num");
    shows->SetFieldName(1, "file");
    CTextTable* effects = db.CreateTable("Effects", kEffectFieldCount);
    for (int32_t i = 0; i < kEffectFieldCount; ++i)
        effects->SetFieldName(i, kEffectFields[i]);
    for (int32_t s = 0; s < LiveSlotCount; ++s) {
        const TLiveSlot* slot = Slot(s);
        shows->Append();
        shows->Current->SetInt(0, s);
        shows->Current->SetString(1, slot ? slot->FileName : std::string());
        effects->Append();
        effects->Current->SetInt(0, s);
        if (slot) WriteEffect(*effects->Current, *slot->LiveEffect);
    }
    if (withKeys) WriteKeysTable(db);
    TResult r = db.SaveToFile(file);
    if (r) {
        SessionChanged = false;
        if (withKeys) KeysChanged = false;
    }
    return r;
}

TResult TLivePlayer::OpenSession(const std::string& file) {
    CTextDB db;
    TResult r = db.LoadFromFile(file);
    if (!r) return r;
    CTextTable* shows = db.FindTable("Shows");
    if (!shows) return TResult::Fail(file, -1, "no table \"Shows\"");
    Stop();
    CTextTable* effects = db.FindTable("Effects");
    TResult first;
    // Each record names its own slot; the effect values are those of the record with the same
    // number, wherever it stands.
    for (auto& rec : shows->Records) {
        const std::string name = rec->GetString(1);
        const int32_t num = rec->GetInt(0);
        if (name.empty() || num < 0 || num >= LiveSlotCount) continue;
        TResult loaded = LoadSlot(num, Resolve(name, file));
        if (!loaded) {
            if (first) first = loaded;
            continue;
        }
        if (CRecord* e = FindRecord(effects, num))
            ReadEffect(*e, effects->GetFieldCount(), *slots_[size_t(num)]->LiveEffect);
    }
    if (CTextTable* keys = db.FindTable("Keys")) ReadKeysTable(*keys);
    SessionChanged = false;
    Notify();
    return first;
}

} // namespace corva
