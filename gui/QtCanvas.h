// ICanvas drawn with a QPainter.
#pragma once

#include <QPainter>

#include "core/Canvas.h"

namespace corva::gui {

// Converts a TColor to an opaque QColor from its red, green and blue channels.
QColor ToQColor(TColor c);

// Holds a reference to the painter, so an instance must not outlive the QPainter it was built on.
class TQtCanvas final : public ICanvas {
public:
    explicit TQtCanvas(QPainter& painter);

    TColor PenColor() const override { return pen_; }
    void SetPenColor(TColor c) override;
    int PenWidth() const override { return penWidth_; }
    void SetPenWidth(int w) override;
    TColor BrushColor() const override { return brush_; }
    void SetBrushColor(TColor c) override;
    void SetXorMode(bool on) override;
    bool XorMode() const override { return xor_; }

    void MoveTo(int x, int y) override { pos_ = QPoint(x, y); }
    void LineTo(int x, int y) override;
    void SetPixel(int x, int y, TColor c) override;
    void FillRect(int left, int top, int right, int bottom) override;
    void FrameRect(int left, int top, int right, int bottom) override;
    void Rectangle(int left, int top, int right, int bottom) override;
    void Ellipse(int left, int top, int right, int bottom) override;
    void TextOut(int x, int y, const std::string& utf8) override;

private:
    void ApplyPen();
    QPainter& p_;
    // The current point, (0, 0) until MoveTo sets it; each LineTo draws from it and then moves it.
    QPoint pos_;
    // Defaults are a black pen of width 1 and a white brush, which the constructor applies at
    // once.
    TColor pen_ = 0, brush_ = Rgb(255, 255, 255);
    int penWidth_ = 1;
    bool xor_ = false;
};

} // namespace corva::gui
