// The effect panel below the timeline: the edited scene's effect on its "G E O" and "C O L" pages,
// or, for an effect track, the edited collection with one small panel per single effect.
//
// Every control edits through the workspace (TWorkspace::EditEffect and the collection calls), so
// each change is an undo step, marks the show changed and reaches the monitor with the next play
// cycle; a drag of a dial, a slider or a box is one step. The panel reloads from the model on the
// workspace's events and keeps no pointer into the show across a Reset.
#pragma once

#include <QStackedWidget>
#include <QWidget>
#include <functional>
#include <vector>

#include "app/Observers.h"
#include "show/MoveSizeBox.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QSlider;
class QSpinBox;
class QHBoxLayout;

namespace corva {
class TWorkspace;
class TBaseEffect;
class TEffect;
class TEffectCollection;
class TSingleEffect;
} // namespace corva

namespace corva::gui {

class TDial;

// The two boxes of "Adjust graphically": the start and the end picture inside three screens.
class TMoveSizeBoxes : public QWidget {
    Q_OBJECT
public:
    TMoveSizeBoxes(TWorkspace& ws, QWidget* parent = nullptr);
    void Load(TEffect* effect);
    // The outer rectangles in widget pixels (0: start box, 1: end box).
    QRect Outer(int box) const;
    // The inner rectangle in widget pixels.
    QRectF Inner(int box) const;
    QSize sizeHint() const override { return {220, 100}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    int BoxAt(QPointF pos) const;
    void Place();
    // The dragged boxes' values into the effect. An axis the drag left alone keeps its value: the
    // boxes stand in whole pixels, and reading them back would shift what was not touched.
    void Apply();
    TWorkspace& ws_;
    TEffect* effect_ = nullptr;
    TMoveSizeBox boxes_[2];
    double initialWidth_[2] = {0, 0};
    TMoveSizeDrag drag_;
    int dragBox_ = -1;
    TBoxRect pressRect_[2];
    TMoveSize pressValues_[2];
};

class TSceneEffectPanel : public QWidget {
    Q_OBJECT
public:
    TSceneEffectPanel(TWorkspace& ws, QWidget* parent = nullptr);
    void Load(TEffect* effect);
    TEffect* Effect() const { return effect_; }
    // "G E O" (0) or "C O L" (1).
    void ShowPage(int page);
    TMoveSizeBoxes* Boxes() const { return boxes_; }

private:
    bool Edit(const std::function<void(TEffect&)>& edit);
    QWidget* BuildGeometry();
    QWidget* BuildColour();
    QWidget* BuildMoveSize();
    TDial* AddDial(const QString& name, const QString& caption);
    QSlider* AddSlider(QHBoxLayout* row, const QString& name, const QString& caption, int lo, int hi);
    QSpinBox* AddSpin(const QString& name, const QString& caption, int lo, int hi);
    void RotationMenu(int rotation, bool end, TDial* dial);
    void HueMenu(TDial* dial, const std::function<void(TEffect&)>& zero);
    void Refresh();

    TWorkspace& ws_;
    TEffect* effect_ = nullptr;
    bool loading_ = false;
    QStackedWidget* pages_ = nullptr;
    QStackedWidget* moveSize_ = nullptr;
    QPushButton* moveSizeButton_ = nullptr;
    TMoveSizeBoxes* boxes_ = nullptr;
    QCheckBox* flashTo_ = nullptr;
    // Loading: each control's way of showing the effect's values.
    std::vector<std::function<void(const TEffect&)>> loaders_;
};

// The edited collection: "Use these effects", the effect choice list with "Add effect", and one
// panel per single effect (right-click: "&Delete effect").
class TCollectionPanel : public QWidget {
    Q_OBJECT
public:
    TCollectionPanel(TWorkspace& ws, QWidget* parent = nullptr);
    void Load(TEffectCollection* collection);
    TEffectCollection* Collection() const { return collection_; }
    // The panel of the single effect at index (its widget, named after the effect's caption).
    QWidget* EffectPanel(int index) const;

private:
    void Rebuild();
    QWidget* BuildEffect(TSingleEffect& effect);
    TWorkspace& ws_;
    TEffectCollection* collection_ = nullptr;
    std::vector<const TSingleEffect*> shown_;
    QCheckBox* use_ = nullptr;
    QComboBox* choice_ = nullptr;
    QWidget* strip_ = nullptr;
    QHBoxLayout* stripLayout_ = nullptr;
    std::vector<QWidget*> panels_;
    std::vector<std::function<void()>> loaders_;
    bool loading_ = false;
};

class TEffectPanel : public QStackedWidget {
    Q_OBJECT
public:
    explicit TEffectPanel(TWorkspace& ws, QWidget* parent = nullptr);
    TSceneEffectPanel* ScenePanel() const { return scene_; }
    TCollectionPanel* CollectionPanel() const { return collection_; }
    // Shows the workspace's edited effect.
    void Reload();

private:
    TWorkspace& ws_;
    TSceneEffectPanel* scene_;
    TCollectionPanel* collection_;
    TSubscription sub_;
};

} // namespace corva::gui
