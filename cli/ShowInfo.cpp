// info for shows: what a show file holds, with the framelists it names found as render finds them.
#include <iostream>

#include "cli/Json.h"

#ifdef HAVE_CORVA_SHOW
#include "core/FileIO.h"
#include "show/ShowFile.h"
#include "show/ShowFileText.h"
#ifdef HAVE_CORVA_APP
#include "app/FramelistFinder.h"
#include "app/ShowLoader.h"
#endif

namespace corva::cli {

namespace {

// Names a scene kind by its stored byte: values 0 to 9 index the table, so kind 6 gives
// "crossfade", and any value of 10 or more gives "unknown" instead of reading past the table.
const char* KindName(uint8_t kind) {
    static const char* names[] = {"none",      "play frames", "pause", "text",    "morph",
                                  "morph all", "crossfade",   "clock", "comment", "show from framelist"};
    return kind < 10 ? names[kind] : "unknown";
}

// Names each of the five effect kinds; a kind value outside the switch falls through to "unknown".
const char* EffectName(TSingleEffectKind k) {
    switch (k) {
    case TSingleEffectKind::Rotation:
        return "rotation";
    case TSingleEffectKind::Translate:
        return "translation";
    case TSingleEffectKind::Scale:
        return "scale";
    case TSingleEffectKind::Spiral:
        return "spiral";
    case TSingleEffectKind::Sinus:
        return "sine";
    }
    return "unknown";
}

// The single effect's stored values, by name.
std::vector<std::pair<const char*, int32_t>> EffectValues(const TSingleEffect& e) {
    // Casts the effect to its concrete type by its Kind() and lists its stored values as name and
    // value pairs; Translate and Scale are both read through the TEffectTranslate layout, so both
    // report x and y start and end. The pairs become JSON keys in Json and key=value words in
    // Text.
    switch (e.Kind()) {
    case TSingleEffectKind::Rotation: {
        auto& r = static_cast<const TEffectRotation&>(e);
        return {{"axis", r.Axis}, {"startAngle", r.StartAngle}, {"endAngle", r.EndAngle}};
    }
    case TSingleEffectKind::Translate:
    case TSingleEffectKind::Scale: {
        auto& m = static_cast<const TEffectTranslate&>(e);
        return {{"xStart", m.XStart}, {"xEnd", m.XEnd}, {"yStart", m.YStart}, {"yEnd", m.YEnd}};
    }
    case TSingleEffectKind::Spiral: {
        auto& s = static_cast<const TEffectSpiral&>(e);
        return {{"radiusStart", s.RadiusStart}, {"sizeEnd", s.SizeEnd}};
    }
    case TSingleEffectKind::Sinus: {
        auto& s = static_cast<const TEffectSinus&>(e);
        return {{"frequency", s.Frequency}, {"amplitude", s.Amplitude}};
    }
    }
    // A kind outside the switch has no listed values, so the effect shows only its type and
    // enabled flag.
    return {};
}

// The file name of the loaded source when a framelist was found for the scene; otherwise the name
// kept in the show file, through NameFromFile, so an unfound scene still says what it asked for.
std::string SourceOf(const TScene& s) {
    IFrameSource* src = s.Source.load();
    return src ? src->GetFileName() : NameFromFile(s.StoredSource);
}

// Writes one JSON object for the loaded show: header fields, then tracks with their scenes and
// effect tracks, then logical projectors, then the load's problems. The show end is summed as
// int64_t from the master scene's start and length.
void Json(JsonWriter& w, const std::string& file, TShowFile& f) {
    TTimeline& t = f.Timeline;
    w.BeginObject();
    w.Key("file"), w.String(file);
    // A case-insensitive .SHO ending is reported as "legacy show"; every other extension as
    // "show".
    w.Key("format"), w.String(UpperAscii(file).ends_with(".SHO") ? "legacy show" : "show");
    w.Key("showLength"), w.Int(t.ShowLength);
    w.Key("showStart"), w.Int(t.MasterScene->Start);
    w.Key("showEnd"), w.Int(int64_t(t.MasterScene->Start) + t.MasterScene->Length);
    w.Key("beginMarker"), w.Int(f.BeginMarker);
    w.Key("endMarker"), w.Int(f.EndMarker);
    w.Key("song"), w.String(t.SongFile);
    w.Key("remark"), w.String(t.ShowRemark);
    w.Key("info"), w.String(Utf32ToUtf8(f.ShowInfo));
    w.Key("font");
    w.BeginObject();
    w.Key("name"), w.String(f.Font.Name);
    w.Key("vectorFont"), w.Bool(f.Font.VectorFont);
    w.Key("size"), w.Int(f.Font.Size);
    w.EndObject();
    w.Key("tracks");
    w.BeginArray();
    for (auto& tr : t.Tracks) {
        w.BeginObject();
        w.Key("index"), w.Int(tr->Index);
        w.Key("enabled"), w.Bool(tr->UseTrack);
        // A track is selected when it is the very object the timeline's SelectedTrack points to.
        w.Key("selected"), w.Bool(tr.get() == t.SelectedTrack);
        w.Key("projectors");
        w.BeginArray();
        for (auto* p : tr->Projectors)
            w.String(p->Name);
        w.EndArray();
        w.Key("scenes");
        w.BeginArray();
        for (auto& s : tr->Scenes) {
            w.BeginObject();
            w.Key("kind"), w.Int(uint8_t(s->SceneKind));
            w.Key("kindName"), w.String(KindName(s->SceneKind));
            w.Key("start"), w.Int(s->Start);
            w.Key("length"), w.Int(s->Length);
            w.Key("source"), w.String(SourceOf(*s));
            // True only when a framelist was attached during loading; "source" can still hold a
            // name when this is false.
            w.Key("sourceFound"), w.Bool(s->Source.load() != nullptr);
            w.Key("firstFrame"), w.Int(s->FirstFrame);
            w.Key("lastFrame"), w.Int(s->LastFrame);
            w.Key("text"), w.String(Utf32ToUtf8(s->Text()));
            w.EndObject();
        }
        w.EndArray();
        w.Key("effectTracks");
        w.BeginArray();
        for (auto& et : tr->EffectTracks) {
            w.BeginObject();
            w.Key("enabled"), w.Bool(et->UseTrack);
            w.Key("collections");
            w.BeginArray();
            for (auto& c : et->Collections) {
                w.BeginObject();
                w.Key("enabled"), w.Bool(c->Enabled);
                w.Key("start"), w.Int(c->EffectScene->Start);
                w.Key("length"), w.Int(c->EffectScene->Length);
                w.Key("effects");
                w.BeginArray();
                for (auto& e : c->Effects) {
                    w.BeginObject();
                    w.Key("type"), w.String(EffectName(e->Kind()));
                    w.Key("enabled"), w.Bool(e->Enabled);
                    // The effect's values sit beside "type" and "enabled" in the same object, so
                    // which keys appear depends on the effect kind.
                    for (auto& [k, v] : EffectValues(*e))
                        w.Key(k), w.Int(v);
                    w.EndObject();
                }
                w.EndArray();
                w.EndObject();
            }
            w.EndArray();
            w.EndObject();
        }
        w.EndArray();
        w.EndObject();
    }
    w.EndArray();
    w.Key("projectors");
    w.BeginArray();
    for (auto& p : t.Projectors) {
        w.BeginObject();
        w.Key("name"), w.String(p->Name);
        w.Key("devices");
        w.BeginArray();
        for (auto& d : p->Devices) {
            w.BeginObject();
            w.Key("standard"), w.Bool(d.IsStandard());
            w.Key("driver"), w.String(d.Driver);
            w.Key("channel"), w.Int(d.Channel);
            w.EndObject();
        }
        w.EndArray();
        w.EndObject();
    }
    w.EndArray();
    w.Key("problems");
    w.BeginArray();
    // Problems recorded while loading the show, each with its code, offset and message.
    for (auto& p : f.Problems) {
        w.BeginObject();
        w.Key("code"), w.Int(p.Code);
        w.Key("offset"), w.Int(p.Offset);
        w.Key("message"), w.String(p.What);
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
}

// Splits hundredths of a second into minutes, seconds and hundredths: t = 12345 gives 12345 / 6000
// = 2 minutes, 12345 / 100 % 60 = 3 seconds and 12345 % 100 = 45, printed as "2:03.45 (12345)".
std::string Ticks(int64_t t) {
    // Minutes, seconds and hundredths, as the timeline's ruler counts them.
    char b[48];
    std::snprintf(b, sizeof b, "%lld:%02lld.%02lld (%lld)", (long long)(t / 6000), (long long)(t / 100 % 60),
                  (long long)(t % 100), (long long)t);
    return b;
}

// Prints the same content as Json in readable lines, indented by nesting: show header, tracks with
// scenes and effect collections, logical projectors, problems. Song, remark and info lines are
// left out when empty.
void Text(const std::string& file, TShowFile& f) {
    TTimeline& t = f.Timeline;
    std::cout << file << ": show, " << t.Tracks.size() << " tracks, length " << Ticks(t.ShowLength)
              << ", plays " << Ticks(t.MasterScene->Start) << " to "
              << Ticks(int64_t(t.MasterScene->Start) + t.MasterScene->Length) << "\n  markers "
              << f.BeginMarker << ".." << f.EndMarker << "\n";
    if (!t.SongFile.empty()) std::cout << "  song: " << t.SongFile << "\n";
    if (!t.ShowRemark.empty()) std::cout << "  remark: " << t.ShowRemark << "\n";
    if (!f.ShowInfo.empty()) std::cout << "  info: " << Utf32ToUtf8(f.ShowInfo) << "\n";
    // The size is shown only for a vector font; an empty font name prints as "(none)".
    std::cout << "  font: " << (f.Font.Name.empty() ? "(none)" : f.Font.Name)
              << (f.Font.VectorFont ? " (vector font, size " + std::to_string(f.Font.Size) + ")"
                                    : std::string())
              << "\n";
    for (auto& tr : t.Tracks) {
        std::cout << "  track " << tr->Index << (tr->UseTrack ? "" : " (disabled)")
                  << (tr.get() == t.SelectedTrack ? " (selected)" : "") << ", projectors:";
        for (auto* p : tr->Projectors)
            std::cout << " \"" << p->Name << "\"";
        std::cout << "\n";
        for (auto& s : tr->Scenes) {
            std::cout << "    scene " << KindName(s->SceneKind) << " at " << s->Start << ", length "
                      << s->Length;
            const std::string src = SourceOf(*s);
            // A scene with no source name gets no source or frame range; a named but unfound
            // source is marked "(not found)".
            if (!src.empty())
                std::cout << ", " << src << (s->Source.load() ? "" : " (not found)") << " frames "
                          << s->FirstFrame << ".." << s->LastFrame;
            if (!s->Text().empty()) std::cout << ", text \"" << Utf32ToUtf8(s->Text()) << "\"";
            std::cout << "\n";
        }
        for (auto& et : tr->EffectTracks) {
            std::cout << "    effect track" << (et->UseTrack ? "" : " (disabled)") << ", "
                      << et->Collections.size() << " collections\n";
            for (auto& c : et->Collections) {
                std::cout << "      collection at " << c->EffectScene->Start << ", length "
                          << c->EffectScene->Length << (c->Enabled ? "" : " (disabled)") << ":";
                for (auto& e : c->Effects) {
                    std::cout << " " << EffectName(e->Kind()) << (e->Enabled ? "" : "(off)");
                    for (auto& [k, v] : EffectValues(*e))
                        std::cout << " " << k << "=" << v;
                    std::cout << ";";
                }
                std::cout << "\n";
            }
        }
    }
    for (auto& p : t.Projectors) {
        std::cout << "  logical projector \"" << p->Name << "\":";
        // A projector without devices says so, since the loop below would print nothing.
        if (p->Devices.empty()) std::cout << " no devices";
        for (auto& d : p->Devices)
            std::cout << " "
                      << (d.IsStandard() ? std::string("standard output")
                                         : d.Driver + " channel " + std::to_string(d.Channel))
                      << ";";
        std::cout << "\n";
    }
    // A problem code of zero is left out of the line; the offset and message are always printed.
    for (auto& p : f.Problems)
        std::cout << "  problem" << (p.Code ? " " + std::to_string(p.Code) : std::string()) << " at offset "
                  << p.Offset << ": " << p.What << "\n";
}

} // namespace

// Recognises a show by its extension alone, compared case-insensitively against four endings,
// without opening the file.
bool IsShowFile(const std::string& file) {
    const std::string u = UpperAscii(file);
    for (const char* ext : {".SHW", ".ANI", ".MRS", ".SHO"})
        if (u.ends_with(ext)) return true;
    return false;
}

// Loads the show with a framelist finder, reports the finder's failures on stderr, then writes
// JSON or text. Returns 1 when the show cannot be loaded and 0 otherwise; framelists that were not
// found do not change the result.
int DescribeShow(const std::string& file, bool json, JsonWriter& w) {
#ifdef HAVE_CORVA_APP
    // Framelists are found as render finds them; only their frame indexes are read.
    TShowFramelistFinder finder(file, OpenFramelistSource);
#endif
    TTimeline timeline;
    TShowFile f(timeline);
#ifdef HAVE_CORVA_APP
    f.FindFramelist = finder.Callback();
#else
    // Without the app's finder, each framelist query yields no source, so every scene is reported
    // as not found.
    f.FindFramelist = [](const TFramelistQuery&) -> IFrameSource* { return nullptr; };
#endif
    const TResult r = f.LoadShow(file);
#ifdef HAVE_CORVA_APP
    // Printed whether or not the load itself succeeded, so missing framelists are named even for a
    // show that loads.
    for (const TResult& e : finder.Failed)
        std::cerr << "corva-cli: " << e.Describe() << "\n";
#endif
    if (!r) {
        std::cerr << "corva-cli: " << r.Describe() << "\n";
        // In JSON mode a failed file still yields an object, holding its name and the error, on
        // the caller's writer.
        if (json) {
            w.BeginObject();
            w.Key("file"), w.String(file);
            w.Key("error"), w.String(r.Describe());
            w.EndObject();
        }
        return 1;
    }
    if (json)
        Json(w, file, f);
    else
        Text(file, f);
    return 0;
}

} // namespace corva::cli

#else

namespace corva::cli {
// Without show support no file counts as a show.
bool IsShowFile(const std::string&) {
    return false;
}
// Without show support, describing a show always fails with status 1.
int DescribeShow(const std::string&, bool, JsonWriter&) {
    return 1;
}
} // namespace corva::cli

#endif
