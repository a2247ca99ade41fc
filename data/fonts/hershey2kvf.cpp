// Makes Corva's vector font files (.kvf) from the public-domain Hershey fonts (.jhf).
//
// A .kvf file is a sequence of big-endian 16-bit words. Word c (c = 33..200) is the word offset of
// character c's glyph. A glyph is three unused words, the number of polylines, then per polyline
// its point count and three words per point: unused, x, y, in half font units (y downwards, a
// character about 1024 font units high).
//
// A Hershey glyph lists its left and right margins and then its pen strokes as character pairs
// (value = character - 'R', y downwards, " R" lifts the pen), in ASCII order from the space. The
// body of a Hershey character spans about 32 units, so one unit becomes 32 font units.
//
// usage: hershey2kvf IN.jhf OUT.kvf
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Point {
    int x, y;
};
using Polyline = std::vector<Point>;
using Glyph = std::vector<Polyline>;

constexpr int kUnit = 32; // font units per Hershey unit
constexpr int kTop = 16;  // Hershey y of the top of the body

// Parses every glyph of a .jhf file in file order; false on a malformed record.
bool ReadJhf(const std::string& path, std::vector<Glyph>& glyphs, std::vector<int>& widths) {
    std::ifstream in(path);
    if (!in) return false;
    std::string all, line;
    std::vector<std::string> lines;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    size_t li = 0;
    while (li < lines.size()) {
        std::string rec = lines[li++];
        if (rec.size() < 8) continue;
        int count = std::atoi(rec.substr(5, 3).c_str());
        if (count < 1) return false;
        // Long glyphs continue on the following lines.
        while (rec.size() < size_t(8 + 2 * count) && li < lines.size()) rec += lines[li++];
        if (rec.size() < size_t(8 + 2 * count)) return false;
        const int left = rec[8] - 'R', right = rec[9] - 'R';
        Glyph g;
        Polyline cur;
        for (int i = 1; i < count; ++i) {
            const char cx = rec[size_t(8 + 2 * i)], cy = rec[size_t(9 + 2 * i)];
            if (cx == ' ' && cy == 'R') {
                if (!cur.empty()) g.push_back(cur);
                cur.clear();
                continue;
            }
            cur.push_back({(cx - 'R' - left) * kUnit, (cy - 'R' + kTop) * kUnit});
        }
        if (!cur.empty()) g.push_back(cur);
        glyphs.push_back(g);
        widths.push_back((right - left) * kUnit);
    }
    return !glyphs.empty();
}

// Two short strokes above a letter: the umlaut dots of Ä.
Glyph WithUmlaut(Glyph g, int width) {
    const int y0 = 1 * kUnit, y1 = y0 + kUnit;
    for (int x : {width / 2 - 3 * kUnit, width / 2 + 2 * kUnit}) g.push_back({{x, y0}, {x + kUnit, y0}, {x + kUnit, y1}, {x, y1}, {x, y0}});
    return g;
}

void PutWord(std::vector<uint8_t>& out, int v) {
    const uint16_t w = static_cast<uint16_t>(v);
    out.push_back(uint8_t(w >> 8));
    out.push_back(uint8_t(w & 0xFF));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: hershey2kvf IN.jhf OUT.kvf\n";
        return 2;
    }
    std::vector<Glyph> ascii;
    std::vector<int> widths;
    if (!ReadJhf(argv[1], ascii, widths)) {
        std::cerr << "hershey2kvf: cannot read " << argv[1] << "\n";
        return 1;
    }
    // Glyph per code 33..200: ASCII from the Hershey set, Ä Ö Ü composed, the rest empty.
    std::vector<Glyph> byCode(201);
    for (int c = 33; c <= 126; ++c)
        if (size_t(c - 32) < ascii.size()) byCode[size_t(c)] = ascii[size_t(c - 32)];
    const struct {
        int code, base;
    } umlauts[] = {{196, 'A'}}; // Ö (214) and Ü (220) lie above the last code a font holds
    for (auto u : umlauts)
        if (size_t(u.base - 32) < ascii.size())
            byCode[size_t(u.code)] = WithUmlaut(ascii[size_t(u.base - 32)], widths[size_t(u.base - 32)]);

    std::vector<uint8_t> out;
    // Offset table (words 0..200), then an empty glyph shared by every code without one.
    int offset = 201;
    std::vector<int> offsets(201, 0);
    std::vector<uint8_t> body;
    auto emit = [&](const Glyph& g) {
        const int at = offset;
        std::vector<uint8_t> words;
        for (int i = 0; i < 3; ++i) PutWord(words, 0);
        PutWord(words, int(g.size()));
        for (const auto& pl : g) {
            PutWord(words, int(pl.size()));
            for (const auto& p : pl) {
                PutWord(words, 0);
                PutWord(words, p.x * 2);
                PutWord(words, p.y * 2);
            }
        }
        body.insert(body.end(), words.begin(), words.end());
        offset += int(words.size() / 2);
        return at;
    };
    const int empty = emit({});
    for (int c = 33; c <= 200; ++c) offsets[size_t(c)] = byCode[size_t(c)].empty() ? empty : emit(byCode[size_t(c)]);
    if (offset > 65535) {
        std::cerr << "hershey2kvf: font too large for 16-bit offsets\n";
        return 1;
    }
    for (int c = 0; c <= 200; ++c) PutWord(out, offsets[size_t(c)]);
    out.insert(out.end(), body.begin(), body.end());

    const std::string tmp = std::string(argv[2]) + ".tmp";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
        if (!f) {
            std::cerr << "hershey2kvf: cannot write " << tmp << "\n";
            return 1;
        }
    }
    if (std::rename(tmp.c_str(), argv[2]) != 0) {
        std::cerr << "hershey2kvf: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
