// info and convert: framelist files.
#include <algorithm>
#include <iostream>
#include <limits>

#include "cli/Command.h"
#include "cli/Framelists.h"
#include "cli/Json.h"
#include "core/Error.h"

namespace corva::cli {

// Shows (ShowInfo.cpp).
bool IsShowFile(const std::string& file);
int DescribeShow(const std::string& file, bool json, JsonWriter& w);

namespace {

struct FrameStats {
    int64_t Points = 0, Records = 0, Blanked = 0;
    float MinX = 0, MaxX = 0, MinY = 0, MaxY = 0;
};

// Records comes from the caller. A frame that cannot be fetched keeps zero points and zero bounds.
FrameStats StatsOf(TAnim& anim, int32_t i, int64_t records) {
    FrameStats s;
    s.Records = records;
    TFrameObj* f = anim.GetFrame(i);
    if (!f) return s;
    const int32_t n = f->GetCount();
    s.Points = n;
    // Starting from the opposite extremes lets the first point set both bounds: a single point (3,
    // 4) gives x 3..3 and y 4..4.
    float minX = std::numeric_limits<float>::max(), minY = minX;
    float maxX = std::numeric_limits<float>::lowest(), maxY = maxX;
    for (int32_t k = 0; k < n; ++k) {
        const TFramePoint& p = f->Points[size_t(k)];
        // A point whose Status is 0 counts as blanked.
        s.Blanked += p.Status == 0;
        minX = std::min(minX, p.X), maxX = std::max(maxX, p.X);
        minY = std::min(minY, p.Y), maxY = std::max(maxY, p.Y);
    }
    // Copied only for non-empty frames, so an empty frame reports bounds of 0 instead of the float
    // extremes.
    if (n > 0) s.MinX = minX, s.MaxX = maxX, s.MinY = minY, s.MaxY = maxY;
    return s;
}

// Describes each file on its own and keeps the worst status. A file that fails gives 1, and the
// remaining files are still described.
int Info(const Args& args) {
    bool json = false;
    std::vector<std::string> files;
    for (const auto& a : args) {
        if (a == "--json") json = true;
        else if (a.size() > 1 && a[0] == '-') return UsageError("info: unknown option " + a);
        else files.push_back(a);
    }
    if (files.empty()) return UsageError("info: no file given");

    int status = 0;
    JsonWriter w;
    // One array wraps every file's object. DescribeShow writes its object into the same writer, so
    // show and framelist entries share one array.
    if (json) w.BeginArray();
    for (const auto& file : files) {
        if (IsShowFile(file)) {
            status = std::max(status, DescribeShow(file, json, w));
            continue;
        }
        TAnim anim;
        TResult r = LoadFramelist(anim, file);
        std::vector<FrameStats> stats;
        if (r) {
            // Record counts as the index saw them, before loading adds points.
            std::vector<int64_t> records(size_t(anim.GetFrameCount()), 0);
            if (anim.FrameInfo)
                for (const auto& e : anim.FrameInfo->Items)
                    if (e.Index >= 0 && size_t(e.Index) < records.size()) records[size_t(e.Index)] = e.Count;
            for (int32_t i = 0; i < anim.GetFrameCount(); ++i) {
                stats.push_back(StatsOf(anim, i, records[size_t(i)]));
                // A frame that has index information but is still not loaded after GetFrame failed
                // to load. The file then fails at the first such frame, and the stats gathered so
                // far are dropped.
                if (anim.Frames[size_t(i)]->FrameInfo && !anim.Frames[size_t(i)]->IsLoaded()) {
                    // If the index recorded no error, a generic message names the frame; otherwise
                    // the index's own error is used.
                    r = anim.FrameInfo->LastError.Ok
                            ? TResult::Fail(file, -1, "frame " + std::to_string(i) + " could not be loaded")
                            : anim.FrameInfo->LastError;
                    break;
                }
            }
        }
        // The error goes to stderr even with --json, and the array still gets one object per file,
        // with file and error.
        if (!r) {
            status = 1;
            std::cerr << "corva-cli: " << r.Describe() << "\n";
            if (json) {
                w.BeginObject();
                w.Key("file"), w.String(file);
                w.Key("error"), w.String(r.Describe());
                w.EndObject();
            }
            continue;
        }
        const std::string upper = UpperAscii(file);
        // A ".fra" name is checked first; other names take their format from FormatFromName.
        const bool fra = upper.size() >= 4 && upper.compare(upper.size() - 4, 4, ".FRA") == 0;
        const char* format = fra ? "fra" : FormatName(FormatFromName(file));
        if (json) {
            w.BeginObject();
            w.Key("file"), w.String(file);
            w.Key("format"), w.String(format);
            w.Key("frames"), w.Int(anim.GetFrameCount());
            // A colour table or ILDA format 4 or higher both count as true colour.
            w.Key("trueColor"), w.Bool(anim.HasColorTable || anim.IldaFormat >= 4);
            w.Key("perFrame");
            w.BeginArray();
            for (const auto& s : stats) {
                w.BeginObject();
                w.Key("points"), w.Int(s.Points);
                w.Key("records"), w.Int(s.Records);
                w.Key("blanked"), w.Int(s.Blanked);
                // The writer prints non-finite values as null, so the output stays valid JSON.
                w.Key("minX"), w.Double(s.MinX);
                w.Key("maxX"), w.Double(s.MaxX);
                w.Key("minY"), w.Double(s.MinY);
                w.Key("maxY"), w.Double(s.MaxY);
                w.EndObject();
            }
            w.EndArray();
            w.EndObject();
        } else {
            int64_t points = 0;
            for (const auto& s : stats) points += s.Points;
            std::cout << file << ": " << format << ", " << anim.GetFrameCount() << " frames, " << points
                      << " points\n";
            for (size_t i = 0; i < stats.size(); ++i) {
                const auto& s = stats[i];
                std::cout << "  frame " << i << ": " << s.Points << " points (" << s.Records << " records, "
                          << s.Blanked << " blanked), x " << s.MinX << ".." << s.MaxX << ", y " << s.MinY << ".."
                          << s.MaxY << "\n";
            }
        }
    }
    // The array is closed and printed only after every file, so stdout is empty until the end.
    if (json) {
        w.EndArray();
        std::cout << w.Text() << "\n";
    }
    return status;
}

// Options may stand anywhere among the two file names; the first file is the input and the second
// the output.
int Convert(const Args& args) {
    TWriteOptions options;
    std::vector<std::string> files;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--true-color") {
            options.TrueColor = true;
        } else if (a == "--ilda-format") {
            // A trailing "--ilda-format" with no value is a usage error, not a crash.
            if (i + 1 >= args.size()) return UsageError("convert: --ilda-format needs 0, 1, 4 or 5");
            const std::string v = args[++i];
            if (v != "0" && v != "1" && v != "4" && v != "5")
                return UsageError("convert: --ilda-format must be 0, 1, 4 or 5, not " + v);
            // v is one of four digit strings here, so stoi cannot fail.
            options.IldaFormat = std::stoi(v);
        } else if (a.size() > 1 && a[0] == '-') {
            return UsageError("convert: unknown option " + a);
        } else {
            files.push_back(a);
        }
    }
    if (files.size() != 2) return UsageError("convert: give one input and one output file");
    // The output name is checked before the input is read, so a bad target fails without loading
    // anything.
    if (FormatFromName(files[1]) == TFramelistFormat::None && UpperAscii(files[1]).find(".FRA") == std::string::npos)
        return UsageError("convert: the output name needs a framelist extension (.flx .flc .fla .flm .ild .fra)");
    TAnim anim;
    TResult r = LoadFramelist(anim, files[0]);
    if (!r) return Failure(r.Describe());
    // SaveFramelist applies the options to anim itself before writing.
    r = SaveFramelist(anim, files[1], options);
    if (!r) return Failure(r.Describe());
    return 0;
}

Register
    info({"info",
          "info [--json] FILE...",
          "framelists: format, frames, and per frame points, records, blanked points and bounds; shows "
          "(.shw .ani .mrs .sho): tracks, scenes, effect tracks, projectors, song, length and markers",
          Info,
          {{"--json", "print an array with one object per file, with stable keys: file, format, frames, "
                      "trueColor and perFrame (points, records, blanked, minX, maxX, minY, maxY); a file "
                      "that cannot be read gives file and error"}},
          {{"corva-cli info /usr/share/corva/demo/demo.flc", "the demo framelist's frames"},
           {"corva-cli info --json *.ild", "every ILDA file of the folder, for a script"}},
          {{"0", "every file was read"},
           {"1", "a file could not be read (the others are still described)"},
           {"2", "bad usage: no file given, an unknown option"}}});
Register
    convert({"convert",
             "convert IN OUT [--true-color] [--ilda-format 0|1|4|5]",
             "any framelist format to any other, chosen by the extensions (.flc .fla .flx .flm .ild .fra)",
             Convert,
             {{"--true-color", "ILDA output: add colour tables (format 3) to indexed frames"},
              {"--ilda-format N", "ILDA output: write point records of format 0 or 1 (indexed colour, 3D or "
                                  "2D) or 4 or 5 (true colour, 3D or 2D); default 0"}},
             {{"corva-cli convert show.flc show.ild --ilda-format 5",
               "an ILDA file in true colour, the way other software reads it best"},
              {"corva-cli convert old.ild frames.flc", "an ILDA file as a native framelist"}}});

} // namespace
} // namespace corva::cli
