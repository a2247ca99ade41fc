// The framelist as a grid of thumbnails, and one frame drawn large.
#pragma once

#include <QWidget>

namespace corva {
class TAnim;
}

namespace corva::gui {

// Thumbnails of every frame of a framelist, in rows; a click or the arrow keys select a frame.
class TFrameGrid : public QWidget {
    Q_OBJECT
public:
    explicit TFrameGrid(QWidget* parent = nullptr);

    void SetFramelist(TAnim* anim);
    int Selected() const { return selected_; }
    void Select(int index);
    // Thumbnail cell of a frame, in widget coordinates.
    QRect CellRect(int index) const;
    int IndexAt(QPoint pos) const;
    QSize sizeHint() const override;

    static constexpr int Thumb = 96;
    static constexpr int Gap = 6;

signals:
    void FrameSelected(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int Columns() const;
    void UpdateHeight();
    TAnim* anim_ = nullptr;
    int selected_ = -1;
};

// One frame, as large as the widget allows (square).
class TFrameView : public QWidget {
    Q_OBJECT
public:
    explicit TFrameView(QWidget* parent = nullptr);
    void SetFrame(TAnim* anim, int index);
    QSize sizeHint() const override { return {480, 480}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TAnim* anim_ = nullptr;
    int index_ = -1;
};

} // namespace corva::gui
