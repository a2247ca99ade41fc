/*
 * Gives editor texts their letter sources. TGlyphLetters wraps one shared glyph framelist. For
 * each character it either reads the vector font in that framelist or asks its own outline
 * converter, then fills letter points through BuildLetterFromFont or BuildLetterFromVectorFont.
 * SetTextOutlineFont, SetTextVectorFont and ResolveTextFont choose what a text holds: a newly
 * built source, one shared through a cache keyed by font, the editor's letters, or the
 * process-wide default from DefaultLetterSource. Vector font files are looked up only by base name
 * in the fonts folders. The two Set functions end by rebuilding the text's letters;
 * ResolveTextFont does not.
 */
#include "editor/TextFonts.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>

#include "core/Error.h"
#include "core/Folders.h"
#include "core/Geometry.h"

namespace corva {

namespace {

// Matches ".kvf" anywhere and in any case, so "A.KVF" and "a.kvf.old" both count.
bool ContainsKvf(const std::string& name) {
    std::string lower = name;
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return lower.find(".kvf") != std::string::npos;
}

// Keeps what follows the last "/" or "\"; a name ending in a separator gives an empty string.
std::string BaseName(const std::string& name) {
    const auto slash = name.find_last_of("/\\");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// The advance of a vector glyph in quarter frame units, as its glyph frame has it.
int32_t VectorAdvance(const TVectorFont& font, int32_t size, int code) {
    // X is halved (half units to font units) and floored before scaling. With s = 0.5 and points
    // at x 0 and 30, width = max(30, Truncate(5)) = 30 and the advance is floor((50 + 30) / 4) =
    // 20.
    const double s = FontScaleFor(size).S;
    const auto glyph = font.Glyph(code);
    double minX = 1e18, maxX = -1e18;
    bool any = false;
    if (glyph)
        for (const TVectorPolyline& pl : *glyph)
            for (const TVectorPoint& p : pl) {
                const double x = std::floor(double(p.X >> 1) * s);
                minX = std::min(minX, x), maxX = std::max(maxX, x), any = true;
            }
    // A missing or empty glyph (also code -1) still advances by the fixed 100 * s.
    if (!any) return int32_t(Truncate(100 * s));
    const double width = std::max(maxX - minX, double(Truncate(10 * s)));
    return int32_t(std::floor((100 * s + width) / 4));
}

// Glyph framelists of equal fonts are shared while any text uses them.
std::mutex& CacheMutex() {
    static std::mutex m;
    return m;
}
std::map<std::string, std::weak_ptr<TGlyphLetters>>& Cache() {
    static std::map<std::string, std::weak_ptr<TGlyphLetters>> cache;
    return cache;
}

// The build runs under the cache lock, so concurrent callers for any key wait, and a build must
// not call CachedLetters again. operator[] inserts an empty entry for a new key; a failed build
// leaves it until the next successful build prunes expired entries.
template <typename Build> std::shared_ptr<TGlyphLetters> CachedLetters(const std::string& key, Build build) {
    std::lock_guard<std::mutex> lock(CacheMutex());
    if (auto found = Cache()[key].lock()) return found;
    auto glyphs = std::make_shared<TFontAnim>();
    if (!build(*glyphs)) return nullptr;
    auto letters = std::make_shared<TGlyphLetters>(std::move(glyphs));
    // Pruning comes before storing the new entry, so only entries whose letters are no longer held
    // anywhere are dropped.
    std::erase_if(Cache(), [](const auto& entry) { return entry.second.expired(); });
    Cache()[key] = letters;
    return letters;
}

} // namespace

// Widths and strokes are asked for at the size scaled by s; the sign flip in y turns the font's
// vertical axis around for the letter.
bool BuildLetterFromFont(TTTFToVectorConverter& font, int32_t size, uint32_t code, TGRLetter& letter) {
    const TFontScale sc = FontScaleFor(size);
    const double s = sc.S;
    letter.ClearPoints();
    font.SetPrecision(sc.Precision);
    if (code == 32) {
        // Without widths for the space, both blank points sit at 0 and the space has no advance.
        const TAbcWidths w = font.GetAbcWidths(code, int32_t(Nearest(s * 1024))).value_or(TAbcWidths{});
        letter.AddRelativePoint(0, 0, true, 2048);
        letter.AddRelativePoint(float(w.A + w.B + w.C), 0, true, 2048);
        return true;
    }
    const std::optional<TStrokeCollection> strokes = font.GetGlyphStrokes(code);
    if (!strokes) return false;
    const auto x = [&](int32_t v) { return float(Nearest(double(v) * s)); };
    const auto y = [&](int32_t v) { return float(Nearest(-double(v) * s)); };
    for (int32_t c = 0; c < strokes->ContourCount(); ++c) {
        const int32_t first = strokes->FirstStroke(c);
        // A contour with no strokes is skipped.
        if (first < 0) continue;
        const TStroke& a = strokes->Items[size_t(first)];
        letter.AddRelativePoint(x(a.X1), y(a.Y1), true, 2048);
        letter.AddRelativePoint(x(a.X1), y(a.Y1), false, 2048);
        // Takes the strokes that follow the first one for as long as they belong to contour c, so
        // strokes of one contour must lie together.
        for (int32_t j = first; j < strokes->Count() && strokes->Items[size_t(j)].Contour == c; ++j)
            letter.AddRelativePoint(x(strokes->Items[size_t(j)].X1), y(strokes->Items[size_t(j)].Y1), false,
                                    2048);
        // Returning visibly to the start closes the outline; the blank point after it ends the
        // contour.
        letter.AddRelativePoint(x(a.X1), y(a.Y1), false, 2048);
        letter.AddRelativePoint(x(a.X1), y(a.Y1), true, 2048);
    }
    return true;
}

bool BuildLetterFromVectorFont(const TVectorFont& font, int32_t size, int code, TGRLetter& letter) {
    const double s = FontScaleFor(size).S;
    letter.ClearPoints();
    const auto glyph = font.Glyph(code);
    if (!glyph) return false;
    // Stored half units are halved and then truncated, not rounded.
    const auto at = [&](int32_t v) { return float(Truncate(double(v >> 1) * s)); };
    for (const TVectorPolyline& pl : *glyph) {
        // Empty polylines add nothing. A glyph made only of them still returns true and leaves an
        // empty letter.
        if (pl.empty()) continue;
        letter.AddRelativePoint(at(pl.front().X), at(pl.front().Y), true, 2048);
        letter.AddRelativePoint(at(pl.front().X), at(pl.front().Y), true, 2048);
        for (const TVectorPoint& p : pl)
            letter.AddRelativePoint(at(p.X), at(p.Y), false, 2048);
        letter.AddRelativePoint(at(pl.back().X), at(pl.back().Y), true, 2048);
    }
    return true;
}

// Only outline framelists get a face. If the font file cannot be opened, face_ stays null, so
// Measure gives zero widths and BuildLetter fails.
TGlyphLetters::TGlyphLetters(std::shared_ptr<TFontAnim> glyphs) : glyphs_(std::move(glyphs)) {
    if (glyphs_ && !glyphs_->IsVectorFont && glyphs_->Converter) {
        face_ = std::make_unique<TTTFToVectorConverter>();
        if (!face_->SetFontFile(glyphs_->Converter->FontFile())) face_.reset();
    }
}

TLetterWidths TGlyphLetters::Measure(const TGRText&, char32_t ch) {
    TLetterWidths w;
    if (!glyphs_) return w;
    if (glyphs_->IsVectorFont) {
        int32_t bearing = 0, advance = 0;
        if (!glyphs_->GlyphMetrics(uint32_t(ch), bearing, advance))
            advance = VectorAdvance(glyphs_->Vector, glyphs_->FontFileSize, ch > 0xFFFF ? -1 : int(ch));
        // Metrics are in quarter units, hence the factor 4.
        w.A = float(bearing * 4);
        w.BC = float(advance * 4);
        return w;
    }
    if (!face_) return w;
    const double s = FontScaleFor(glyphs_->Font.Size).S;
    // The size passed is s * 1024 rounded, the same as for a space in BuildLetterFromFont. A
    // character without widths measures zero.
    if (const auto abc = face_->GetAbcWidths(uint32_t(ch), int32_t(Nearest(s * 1024)))) {
        w.A = float(abc->A);
        w.BC = float(abc->B + abc->C);
    }
    return w;
}

bool TGlyphLetters::BuildLetter(const TGRText&, char32_t ch, TGRLetter& letter) {
    if (!glyphs_) return false;
    if (glyphs_->IsVectorFont)
        return BuildLetterFromVectorFont(glyphs_->Vector, glyphs_->FontFileSize, ch > 0xFFFF ? -1 : int(ch),
                                         letter);
    // Outline letters need the face opened in the constructor.
    return face_ && BuildLetterFromFont(*face_, glyphs_->Font.Size, uint32_t(ch), letter);
}

TResult BuildDefaultGlyphs(TFontAnim& glyphs, std::string* chosen) {
    namespace fs = std::filesystem;
    // Folders are tried in order. A sans.kvf that fails to build does not stop the search.
    for (const std::string& folder : FontSearchFolders()) {
        const std::string file = folder + "/sans.kvf";
        std::error_code ec;
        if (!fs::is_regular_file(file, ec)) continue;
        if (BuildFromVectorFont(file, 48, glyphs, true)) {
            if (chosen) *chosen = file;
            return TResult::Success();
        }
    }
    // Reached only when no folder yields a vector font.
    TOutlineFont font;
    font.Name = "Sans";
    font.Size = 48;
    TResult r = BuildFromFont(font, glyphs, false);
    // chosen gets an empty string when the framelist has no converter.
    if (r && chosen) *chosen = glyphs.Converter ? glyphs.Converter->FontFile() : std::string();
    return r;
}

// All state is static and guarded by the mutex. Texts that still hold a previous default keep it
// alive after a rebuild.
std::shared_ptr<TGlyphLetters> DefaultLetterSource() {
    static std::mutex mutex;
    static std::shared_ptr<TGlyphLetters> letters;
    static std::vector<std::string> builtFor;
    static bool built = false;
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::string> folders = FontSearchFolders();
    // The whole folder list, order included, must match for the stored result to be reused.
    if (built && folders == builtFor) return letters;
    auto glyphs = std::make_shared<TFontAnim>();
    // A failed build still marks the state as built. The null result is then returned without
    // retrying until the folder list changes.
    letters = BuildDefaultGlyphs(*glyphs) ? std::make_shared<TGlyphLetters>(std::move(glyphs)) : nullptr;
    builtFor = std::move(folders);
    built = true;
    return letters;
}

std::string FindStoredVectorFont(const std::string& storedName) {
    namespace fs = std::filesystem;
    const std::string base = BaseName(storedName);
    // Only the base name is used, so a stored path cannot lead outside the fonts folders. "." and
    // ".." are refused because they would name a folder, not a file.
    if (base.empty() || base == "." || base == "..") return {};
    for (const std::string& folder : FontSearchFolders()) {
        const fs::path p = fs::path(folder) / base;
        std::error_code ec;
        // The first folder holding the name wins.
        if (fs::is_regular_file(p, ec)) return p.string();
    }
    return {};
}

namespace {
void FallBack(TGRText& text, ILetterSource* editorLetters) {
    text.Letters = editorLetters;
    // With editor letters the text drops its own letters; otherwise it takes the default, which
    // may be null.
    text.OwnLetters = editorLetters ? nullptr : DefaultLetterSource();
}
} // namespace

bool SetTextOutlineFont(TGRText& text, const TOutlineFont& font, ILetterSource* editorLetters) {
    auto glyphs = std::make_shared<TFontAnim>();
    // Sizes outside 1..1000 and an empty name fail before any build. The true argument asks for
    // every code, and this framelist is never shared through the cache.
    const bool ok =
        !font.Name.empty() && font.Size >= 1 && font.Size <= 1000 && BuildFromFont(font, *glyphs, true);
    if (ok) {
        text.OwnLetters = std::make_shared<TGlyphLetters>(std::move(glyphs));
        text.FontName = font.Name;
        text.FontSize = font.Size;
        // The text's font fields change only on success, so a failed pick keeps its previous name
        // and size.
        text.Charset = font.Charset, text.Style = font.StyleBits;
    } else {
        RecordError(60);
        FallBack(text, editorLetters);
    }
    text.RebuildLetters();
    return ok;
}

bool SetTextVectorFont(TGRText& text, const std::string& name, int32_t size, ILetterSource* editorLetters) {
    const std::string file = FindStoredVectorFont(name);
    std::shared_ptr<TGlyphLetters> letters;
    if (file.empty() || size < 1 || size > 1000) {
        RecordError(90);
    } else {
        // Uses the same key as ResolveTextFont, so both share one framelist for a file and size,
        // for example "kvf\n/fonts/sans.kvf\n24".
        letters = CachedLetters("kvf\n" + file + "\n" + std::to_string(size), [&](TFontAnim& g) {
            return bool(BuildFromVectorFont(file, size, g, false));
        });
        if (!letters) RecordError(91);
    }
    const bool ok = bool(letters);
    if (ok) {
        text.OwnLetters = std::move(letters);
        // Only the base name is stored, which FindStoredVectorFont resolves again on loading.
        text.FontName = BaseName(name);
        text.FontSize = size;
    } else {
        FallBack(text, editorLetters);
    }
    text.RebuildLetters();
    return ok;
}

std::vector<std::string> ListVectorFonts() {
    namespace fs = std::filesystem;
    std::vector<std::string> names;
    for (const std::string& folder : FontSearchFolders()) {
        std::error_code ec;
        // A folder that cannot be read, or an error while iterating, just ends that folder.
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const fs::path p = it->path();
            std::error_code fe;
            // Applied to the extension only, so this matches files whose extension is ".kvf" in
            // any case.
            if (ContainsKvf(p.extension().string()) && fs::is_regular_file(p, fe))
                names.push_back(p.filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    // A name present in several folders is listed once; FindStoredVectorFont resolves it to the
    // first folder's file.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

void ResolveTextFont(TGRText& text, ILetterSource* editorLetters) {
    // Starting from the editor's letters and no own letters means every early return leaves the
    // text on the editor's letters unless it sets OwnLetters.
    text.OwnLetters.reset();
    text.Letters = editorLetters;
    // Without an editor the text takes the default letters, held so that they outlive it.
    const auto fallback = [&] {
        if (!editorLetters) text.OwnLetters = DefaultLetterSource();
    };
    const std::string name = BaseName(text.FontName);
    if (name.empty()) {
        fallback();
        return;
    }
    if (ContainsKvf(name)) {
        const std::string file = FindStoredVectorFont(name);
        std::shared_ptr<TGlyphLetters> letters;
        if (!file.empty()) {
            // Unlike SetTextVectorFont, the stored size is not range-checked here before building.
            const int32_t size = text.FontSize;
            letters = CachedLetters("kvf\n" + file + "\n" + std::to_string(size), [&](TFontAnim& g) {
                return bool(BuildFromVectorFont(file, size, g, false));
            });
        }
        if (!letters) {
            RecordError(168);
            fallback();
            return;
        }
        // The stored name is reduced to its base name only once the font has been built.
        text.FontName = name;
        text.OwnLetters = std::move(letters);
        return;
    }
    TOutlineFont font;
    font.Name = name;
    font.Size = text.FontSize;
    font.Charset = text.Charset;
    font.StyleBits = text.Style;
    const TFontAnim* current = editorLetters ? editorLetters->Glyphs() : nullptr;
    // When the editor's outline font equals this one, the text keeps no letters of its own and
    // uses the editor's.
    if (current && !current->IsVectorFont && current->Font == font) return;
    // Charset and style are part of the key, so the same name and size with a different style
    // builds a separate framelist.
    const std::string key = "ttf\n" + font.Name + "\n" + std::to_string(font.Size) + "\n" +
                            std::to_string(font.Charset) + "\n" + std::to_string(font.StyleBits);
    auto letters = CachedLetters(key, [&](TFontAnim& g) { return bool(BuildFromFont(font, g, false)); });
    if (!letters) {
        RecordError(169);
        fallback();
        return;
    }
    text.OwnLetters = std::move(letters);
}

} // namespace corva
