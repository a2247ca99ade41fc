#include "app/Release.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <set>
#include <stdio.h>
#include <sys/stat.h>

#include "core/Chunks.h"
#include "core/Error.h"
#include "core/FileIO.h"
#include "core/Folders.h"

namespace corva {

namespace fs = std::filesystem;

namespace {

// The last component of a name from either platform ("C:\shows\a.flx" -> "a.flx").
std::string BaseName(const std::string& name) {
    const size_t k = name.find_last_of("/\\");
    return k == std::string::npos ? name : name.substr(k + 1);
}

// Export mode lasts exactly as long as the release, whichever way it ends.
struct TExportGuard {
    TExportGuard() { ExportMode() = true; }
    ~TExportGuard() { ExportMode() = false; }
    TExportGuard(const TExportGuard&) = delete;
    TExportGuard& operator=(const TExportGuard&) = delete;
};

// The folder the release is built in; removed unless it took the release's place.
struct TStaging {
    std::string Path;
    ~TStaging() {
        if (Path.empty()) return;
        std::error_code ec;
        fs::remove_all(Path, ec);
    }
};

TResult CopyFile(const std::string& from, const std::string& to) {
    std::error_code ec;
    if (!fs::is_regular_file(from, ec)) return TResult::Fail(from, -1, "the file to copy does not exist");
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) return TResult::Fail(to, -1, "cannot copy " + from + ": " + ec.message());
    return TResult::Success();
}

// Puts the built folder in the release's place: an existing release is exchanged in one step
// (then removed), so that readers see either the old release or the new one.
TResult ReplaceFolder(const std::string& built, const std::string& target) {
    std::error_code ec;
    if (!fs::exists(target, ec)) {
        if (std::rename(built.c_str(), target.c_str()) != 0)
            return TResult::Fail(target, -1, "cannot move the release into place");
        return TResult::Success();
    }
    if (!fs::is_directory(target, ec)) return TResult::Fail(target, -1, "a file of that name is in the way");
    if (::renameat2(AT_FDCWD, built.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0)
        return TResult::Success(); // the old release is now at built and goes with it
    // A file system without exchange: the old release steps aside first.
    const std::string aside = built + ".old";
    if (std::rename(target.c_str(), aside.c_str()) != 0)
        return TResult::Fail(target, -1, "cannot replace the earlier release");
    if (std::rename(built.c_str(), target.c_str()) != 0) {
        std::rename(aside.c_str(), target.c_str());
        return TResult::Fail(target, -1, "cannot move the release into place");
    }
    fs::remove_all(aside, ec);
    fs::create_directory(built, ec); // the staging guard removes it again
    return TResult::Success();
}

} // namespace

std::vector<std::string> MergeFormatLosses(const std::vector<IFrameSource*>& sources, TMergeFormat format,
                                           const std::string& scratchFolder) {
    TAnim frames;
    for (IFrameSource* s : sources)
        for (int i = 0; s && i < s->GetFrameCount(); ++i)
            if (!s->CopyFrame(i, *frames.AddFrame())) return {"frames that cannot be read"};
    const TMergeFormatInfo& info = MergeFormatInfo(format);
    if (TResult r = EnsureFolder(scratchFolder); !r) return {"a scratch file (" + r.Describe() + ")"};
    const std::string probe = scratchFolder + "/release-probe" + info.Extension;
    frames.HasColorTable = format == TMergeFormat::IldaRgb;
    frames.IldaFormat = 0;
    const bool fra = format == TMergeFormat::Fra;
    TResult r = fra ? SaveAnimAsFra(frames, probe) : frames.SaveToFile(probe);
    TAnim back;
    if (r) r = fra ? LoadFraIntoAnim(probe, back) : back.LoadFromFile(probe);
    if (r) r = back.LoadAll();
    std::error_code ec;
    fs::remove(probe, ec);
    if (!r) return {"the frames (" + r.Describe() + ")"};

    bool count = frames.GetFrameCount() != back.GetFrameCount(), points = false, positions = false,
         depth = false, colours = false, blanking = false, repeats = false;
    for (int32_t i = 0; !count && i < frames.GetFrameCount(); ++i) {
        const TFrameObj& a = *frames.Frames[size_t(i)];
        const TFrameObj& b = *back.Frames[size_t(i)];
        if (a.Count != b.Count) {
            points = true;
            continue;
        }
        for (int32_t k = 0; k < a.Count; ++k) {
            const TFramePoint& p = a.Points[size_t(k)];
            const TFramePoint& q = b.Points[size_t(k)];
            positions |= p.X != q.X || p.Y != q.Y;
            depth |= p.Z != q.Z;
            colours |= p.Status != 0 && (p.R != q.R || p.G != q.G || p.B != q.B);
            blanking |= p.Status != q.Status;
            repeats |= p.Repeat != q.Repeat;
        }
    }
    std::vector<std::string> losses;
    if (count) losses.push_back("the number of frames");
    if (points) losses.push_back("points and repeats (repeated points come back as separate points)");
    if (positions) losses.push_back("positions");
    if (depth) losses.push_back("depth (z)");
    if (colours) losses.push_back("colours");
    if (blanking) losses.push_back("blanking and marked points");
    if (repeats) losses.push_back("repeats");
    return losses;
}

TReleaseShowWriter ExportShowWriter(TShowFile& file) {
    return [&file](std::vector<uint8_t>& bytes, bool includeMusic) {
        TShowSaveOptions options;
        options.IncludeMusic = includeMusic;
        Errors().Clear();
        int32_t error = 0;
        bytes = file.ShowBytes(TSaveMode::Export, options, &error);
        if (error != 0)
            return TResult::Fail(file.FileName, -1, "An error (" + std::to_string(error) + ") occured while saving");
        return TResult::Success();
    };
}

std::string ReleaseNameProblem(const std::string& name) {
    if (name.empty()) return "Please enter a name for the show";
    if (name.find_first_of("/\\") != std::string::npos || name.find("..") != std::string::npos || name == ".")
        return "The name \"" + name + "\" must not name another folder";
    for (unsigned char c : name)
        if (c < 32 || c == 127) return "The name must not hold control characters";
    return "";
}

std::string DefaultReleaseName(const std::string& showFile) {
    std::string base = BaseName(showFile);
    const size_t dot = base.find_last_of('.');
    if (dot != std::string::npos && dot > 0) base.resize(dot);
    return base;
}

std::string ReleasedFileName(IFrameSource* source) {
    const std::string name = source ? source->GetFileName() : std::string();
    if (name.empty() || name == "Editor") return "unnamed.fra";
    const std::string base = BaseName(name);
    return base.empty() ? "unnamed.fra" : base;
}

TResult TRelease::Run(const TReleaseRequest& request, TReleaseReport* report) {
    if (std::string why = ReleaseNameProblem(request.Name); !why.empty())
        return TResult::Fail(request.Name, -1, why);
    if (!WriteShow) return TResult::Fail(request.Name, -1, "no show writer is available");
    TExportGuard exporting;

    const std::vector<IFrameSource*> used = UsedSources(Timeline);
    for (IFrameSource* s : request.Merge)
        if (std::find(used.begin(), used.end(), s) == used.end())
            return TResult::Fail(ReleasedFileName(s), -1, "the framelist to merge is not used by the show");
    std::vector<IFrameSource*> copied;
    for (IFrameSource* s : used)
        if (std::find(request.Merge.begin(), request.Merge.end(), s) == request.Merge.end())
            copied.push_back(s);

    // Every file of the release by its name; two files of one name would overwrite each other (in
    // either case, as the release may go to a system that ignores case).
    std::set<std::string> names;
    auto claim = [&](const std::string& name) -> TResult {
        if (!names.insert(UpperAscii(name)).second)
            return TResult::Fail(
                name, -1, "two files named \"" + name + "\" would overwrite each other in the release");
        return TResult::Success();
    };
    const std::string package = request.Name + ".mrs";
    if (TResult r = claim(package); !r) return r;
    for (IFrameSource* s : copied)
        if (TResult r = claim(ReleasedFileName(s)); !r) return r;
    const std::string merged = request.Merge.empty()
                                   ? std::string()
                                   : request.Name + "_list" + MergeFormatInfo(request.Format).Extension;
    if (!merged.empty())
        if (TResult r = claim(merged); !r) return r;
    const bool music = request.IncludeMusic && !Timeline.SongFile.empty();
    const std::string song = music ? BaseName(Timeline.SongFile) : std::string();
    if (music)
        if (TResult r = claim(song); !r) return r;
    // The ILDA file of a framelist show is already there when its source was copied.
    const std::string ilda = request.IldaShowFile.empty() ? std::string() : BaseName(request.IldaShowFile);
    const bool copyIlda = !ilda.empty() && names.insert(UpperAscii(ilda)).second;

    const std::string root = Root.empty() ? ReleaseFolder() : Root;
    if (TResult r = EnsureFolder(root); !r) return r;
    const std::string folder = root + "/" + request.Name;
    TStaging staging;
    {
        std::string pattern = root + "/." + request.Name + ".XXXXXX";
        if (!::mkdtemp(pattern.data()))
            return TResult::Fail(root, -1, "cannot create a folder for the release");
        staging.Path = pattern;
        // A release folder is an ordinary folder, not the private one mkdtemp makes.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::chmod(pattern.c_str(), 0777 & ~mask);
    }
    const std::string& F = staging.Path;
    TReleaseReport done;
    done.Folder = folder;
    done.Package = package;
    auto progress = [this](const std::string& file, const std::string& phase, int percent) {
        if (OnProgress) OnProgress(file, phase, percent);
    };
    // A stop between the steps: the staging folder goes and the scenes return to their framelists.
    auto stopped = [this, &request]() -> TResult {
        if (StopRequested && StopRequested()) return TResult::Fail(request.Name, -1, "the release was stopped");
        return TResult::Success();
    };

    // Copied framelists, each in the format its name implies.
    for (IFrameSource* s : copied) {
        const std::string name = ReleasedFileName(s);
        progress(name, "saving", 0);
        if (TResult r = stopped(); !r) return r;
        TResult r;
        auto* d = dynamic_cast<TDisplayableObject*>(s);
        std::error_code ec;
        // An unchanged framelist goes as its file is: saving would write the frames as rendered,
        // which the editor renders once more when the release is opened.
        if (d && (d->IsModified() || ReleasedFileName(s) == "unnamed.fra" ||
                  !fs::is_regular_file(d->FileName, ec)))
        {
            // The copy is the release's: the open framelist keeps saving where it did.
            const std::string saved = d->SavedName;
            r = d->Save(F + "/" + name);
            d->SavedName = saved;
        }
        else
            r = CopyFile(s->GetFileName(), F + "/" + name);
        if (!r) return r;
        done.Files.push_back(name);
    }
    if (music) {
        progress(song, "copying", 0);
        if (TResult r = stopped(); !r) return r;
        if (TResult r = CopyFile(Timeline.SongFile, F + "/" + song); !r) return r;
        done.Files.push_back(song);
    }
    if (copyIlda) {
        if (TResult r = CopyFile(request.IldaShowFile, F + "/" + ilda); !r) return r;
        done.Files.push_back(ilda);
    }

    // The merged framelist; the show's scenes play from it from here on.
    TMerge merge(Timeline, Editor);
    merge.OnProgress = [&](const std::string& phase, int percent) {
        progress("Merging framelists", phase, percent);
    };
    std::unique_ptr<TDisplayableObject> mergedSource;
    // Whatever fails from here on puts the scenes back on their own framelists.
    struct TRestore {
        TMerge& Merge;
        bool Keep = false;
        ~TRestore() {
            if (!Keep) Merge.Restore();
        }
    } restore{merge};
    if (TResult r = stopped(); !r) return r;
    if (!request.Merge.empty()) {
        TResult r =
            merge.Run(request.Merge, F + "/" + merged, request.Format == TMergeFormat::IldaRgb, mergedSource);
        if (!r) return r;
        mergedSource->FileName = folder + "/" + merged;
        // Written into the staging folder, which goes; its own file is the one in the release.
        mergedSource->SavedName.clear();
        done.Files.push_back(merged);
        done.MergedFile = merged;
    }

    // Sources without a file of their own are found again as "unnamed.fra" beside the show.
    std::vector<std::pair<TDisplayableObject*, std::string>> renamed;
    for (IFrameSource* s : copied)
        if (auto* d = dynamic_cast<TDisplayableObject*>(s);
            d && ReleasedFileName(s) != BaseName(d->FileName)) {
            renamed.emplace_back(d, d->FileName);
            d->FileName = folder + "/" + ReleasedFileName(s);
        }
    std::vector<uint8_t> show;
    TResult written = WriteShow(show, music);
    for (auto& [d, name] : renamed)
        d->FileName = name;
    if (!written) return written;

    progress(package, "saving", 0);
    if (TResult r = stopped(); !r) return r;
    {
        if (show.size() > std::numeric_limits<int32_t>::max()) {
            RecordError(112);
            return TResult::Fail(F + "/" + package, -1, "the show is too large to package");
        }
        const std::vector<uint8_t> packaged = PackageShow(show);
        TAtomicFile out;
        TResult r = out.Open(F + "/" + package);
        if (r) {
            out.Write(packaged.data(), packaged.size());
            r = out.Commit();
        }
        if (!r) {
            RecordError(112);
            return r;
        }
    }
    done.Files.push_back(package);

    if (TResult r = ReplaceFolder(F, folder); !r) return r;
    restore.Keep = true;
    progress(package, "done", 100);

    // Cleaning up: the merged framelists leave the program unless the user keeps them.
    if (!request.Merge.empty()) {
        std::vector<TDisplayableObject*> modified;
        for (IFrameSource* s : request.Merge)
            if (auto* d = dynamic_cast<TDisplayableObject*>(s); d && d->IsModified()) modified.push_back(d);
        bool close = modified.empty() || (OfferModified && OfferModified(modified));
        if (close && CloseSource)
            for (IFrameSource* s : request.Merge) {
                Timeline.SourceClosed(s);
                CloseSource(s);
            }
        if (AddSource)
            AddSource(std::move(mergedSource));
        else
            NewSource = std::move(mergedSource);
    }
    if (report) *report = std::move(done);
    return TResult::Success();
}

} // namespace corva
