// The scene panel: the edited scene's kind, start, end and length in minutes, seconds and 25ths,
// its text with speed and mode, and how often each frame repeats. Every change is one workspace
// edit; the fields follow the timeline's selection.
#pragma once

#include <QSpinBox>
#include <QWidget>

#include <array>

#include "app/Observers.h"
#include "show/SceneTimes.h"

class QButtonGroup;
class QLabel;
class QLineEdit;
class QSlider;
class QToolButton;

namespace corva {
class TWorkspace;
class TScene;
} // namespace corva

namespace corva::gui {

// A field of a time: the arrows ask for a step (which may borrow or carry) instead of changing
// the value themselves.
class TMsfSpin : public QSpinBox {
    Q_OBJECT
public:
    using QSpinBox::QSpinBox;
    void stepBy(int steps) override { emit StepRequested(steps); }

signals:
    void StepRequested(int steps);

protected:
    StepEnabled stepEnabled() const override { return StepUpEnabled | StepDownEnabled; }
};

// Minutes, seconds and 25ths of one time.
class TMsfEdit : public QWidget {
    Q_OBJECT
public:
    explicit TMsfEdit(const QString& name, QWidget* parent = nullptr);
    void SetValue(TMsf t);
    TMsf Value() const { return value_; }
    TMsfSpin* Field(TMsfField f) const { return fields_[size_t(f)]; }

signals:
    void Edited(TMsf t);

private:
    TMsf value_;
    std::array<TMsfSpin*, 3> fields_{};
};

class TScenePanel : public QWidget {
    Q_OBJECT
public:
    explicit TScenePanel(TWorkspace& ws, QWidget* parent = nullptr);

    TMsfEdit* Start() const { return start_; }
    TMsfEdit* End() const { return end_; }
    TMsfEdit* Length() const { return length_; }
    QLineEdit* TextField() const { return text_; }
    QSlider* Speed() const { return speed_; }
    QSpinBox* Repeat() const { return repeat_; }
    // The kind button of a scene kind (paused, frames, morph, morph all, clock, text, comment).
    QToolButton* KindButton(int kind) const;
    // "Select Windows font" and "Select laser font": the show's text font.
    QToolButton* WindowsFontButton() const { return windowsFont_; }
    QToolButton* LaserFontButton() const { return laserFont_; }
    // The scene the panel edits: the one selected scene, or none.
    TScene* Scene() const;
    void Refresh();

private:
    void Edit(const std::function<void(TScene&)>& edit);
    void SetMode(int mode);
    TWorkspace& ws_;
    QButtonGroup* kinds_;
    TMsfEdit* start_;
    TMsfEdit* end_;
    TMsfEdit* length_;
    QLineEdit* text_;
    QSlider* speed_;
    QLabel* speedLabel_;
    QToolButton *static_, *scroll_, *relative_, *absolute_;
    QSpinBox* repeat_;
    QToolButton *windowsFont_, *laserFont_;
    bool filling_ = false;
    TSubscription events_;
};

} // namespace corva::gui
