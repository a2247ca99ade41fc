// Drawing surface for the model's own previews (frames, editor objects, thumbnails).
//
// The user interface implements it with QPainter; tests use TRecordingCanvas. Colours are
// 0x00BBGGRR as the preview code has always built them with Rgb(). Called from the
// user-interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corva {

using TColor = uint32_t;

constexpr TColor Rgb(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<TColor>(r) | (static_cast<TColor>(g) << 8) | (static_cast<TColor>(b) << 16);
}
constexpr uint8_t RedOf(TColor c) { return c & 0xFF; }
constexpr uint8_t GreenOf(TColor c) { return (c >> 8) & 0xFF; }
constexpr uint8_t BlueOf(TColor c) { return (c >> 16) & 0xFF; }

class ICanvas {
public:
    virtual ~ICanvas() = default;
    ICanvas() = default;
    ICanvas(const ICanvas&) = delete;
    ICanvas& operator=(const ICanvas&) = delete;

    virtual TColor PenColor() const = 0;
    virtual void SetPenColor(TColor c) = 0;
    virtual int PenWidth() const = 0;
    virtual void SetPenWidth(int w) = 0;
    virtual TColor BrushColor() const = 0;
    virtual void SetBrushColor(TColor c) = 0;
    // XOR drawing: drawing the same figure twice restores the pixels (rubber bands).
    virtual void SetXorMode(bool on) = 0;
    virtual bool XorMode() const = 0;

    virtual void MoveTo(int x, int y) = 0;
    // Line from the pen position to (x, y), excluding the end pixel; the pen moves there.
    virtual void LineTo(int x, int y) = 0;
    virtual void SetPixel(int x, int y, TColor c) = 0;
    // Fills the rectangle with the brush (right and bottom exclusive).
    virtual void FillRect(int left, int top, int right, int bottom) = 0;
    // Outlines the rectangle with the brush colour, one pixel wide.
    virtual void FrameRect(int left, int top, int right, int bottom) = 0;
    // Outlines with the pen and fills with the brush.
    virtual void Rectangle(int left, int top, int right, int bottom) = 0;
    virtual void Ellipse(int left, int top, int right, int bottom) = 0;
    virtual void TextOut(int x, int y, const std::string& utf8) = 0;
};

// Records every call, for tests.
class TRecordingCanvas final : public ICanvas {
public:
    enum class Op { MoveTo, LineTo, SetPixel, FillRect, FrameRect, Rectangle, Ellipse, TextOut };
    struct Call {
        Op op;
        int a = 0, b = 0, c = 0, d = 0;
        TColor pen = 0;   // pen colour at the call
        TColor brush = 0; // brush colour at the call
        TColor color = 0; // the pixel colour of SetPixel
        bool xorMode = false;
        std::string text;
    };

    std::vector<Call> Calls;

    TColor PenColor() const override { return pen_; }
    void SetPenColor(TColor c) override { pen_ = c; }
    int PenWidth() const override { return penWidth_; }
    void SetPenWidth(int w) override { penWidth_ = w; }
    TColor BrushColor() const override { return brush_; }
    void SetBrushColor(TColor c) override { brush_ = c; }
    void SetXorMode(bool on) override { xor_ = on; }
    bool XorMode() const override { return xor_; }

    void MoveTo(int x, int y) override { Add(Op::MoveTo, x, y); }
    void LineTo(int x, int y) override { Add(Op::LineTo, x, y); }
    void SetPixel(int x, int y, TColor c) override { Add(Op::SetPixel, x, y, 0, 0, c); }
    void FillRect(int l, int t, int r, int b) override { Add(Op::FillRect, l, t, r, b); }
    void FrameRect(int l, int t, int r, int b) override { Add(Op::FrameRect, l, t, r, b); }
    void Rectangle(int l, int t, int r, int b) override { Add(Op::Rectangle, l, t, r, b); }
    void Ellipse(int l, int t, int r, int b) override { Add(Op::Ellipse, l, t, r, b); }
    void TextOut(int x, int y, const std::string& s) override {
        Add(Op::TextOut, x, y);
        Calls.back().text = s;
    }

    // Number of recorded calls of one kind.
    size_t CountOf(Op op) const {
        size_t n = 0;
        for (const auto& c : Calls) n += c.op == op;
        return n;
    }

private:
    void Add(Op op, int a, int b, int c = 0, int d = 0, TColor color = 0) {
        Calls.push_back(Call{op, a, b, c, d, pen_, brush_, color, xor_, {}});
    }
    TColor pen_ = 0;
    TColor brush_ = Rgb(255, 255, 255);
    int penWidth_ = 1;
    bool xor_ = false;
};

} // namespace corva
