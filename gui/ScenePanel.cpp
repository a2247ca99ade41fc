/*
 * Edits the one selected scene: its kind buttons, start, end and length as minute, second and
 * frame fields, text, text mode, speed, repeat count and fonts. Every widget change goes through
 * Edit or SetSceneTimes on the workspace and then Refresh, which writes the scene back into all
 * widgets. The filling_ flag, set during Refresh, stops those programmatic updates from being
 * stored again as edits. Refresh also runs on workspace reset, selection, scene and track events,
 * and TMsfEdit reports a whole new time through Edited without storing it itself.
 */
#include "gui/ScenePanel.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QToolButton>

#include <algorithm>

#include "app/Workspace.h"
#include "editor/TextFonts.h"

namespace corva::gui {

namespace {

struct TKindButton {
    int Kind;
    const char* Caption;
    const char* Hint;
};
// Each button's group id is its scene kind, so idClicked hands the kind straight to the handler,
// and Refresh checks the button whose id matches.
constexpr TKindButton kKinds[] = {
    {skPause, "Pause", "Scene kind: paused"},
    {skPlayFrames, "Frames", "Scenekind: play frame sequence"},
    {skMorph, "Morph", "Scene kind: morph start to end frame"},
    {skMorphAll, "Morph all", "Scene kind: morph all frames"},
    {skClock, "Clock", "Scene kind: display clock"},
    {skText, "Text", "Scene kind: scrolling text"},
    {skComment, "Comment", "Scene kind: comment (no output)"},
};

// Mode buttons are checkable but not in a group; Refresh alone decides which ones are checked,
// based on TextMode.
QToolButton* ModeButton(const char* text, const char* hint) {
    auto* b = new QToolButton;
    b->setText(text);
    b->setToolTip(hint);
    b->setCheckable(true);
    return b;
}

} // namespace

// ---------------------------------------------------------------- a time in three fields

TMsfEdit::TMsfEdit(const QString& name, QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* label = new QLabel(name);
    label->setMinimumWidth(44);
    layout->addWidget(label);
    // Minutes and seconds run from 0 to 59, and frames from 0 to 24, since there are 25 of them
    // per second.
    const int limits[3] = {59, 59, 24};
    const char* units[3] = {"minutes", "seconds", "25ths of a second"};
    for (int i = 0; i < 3; ++i) {
        auto* f = new TMsfSpin;
        f->setRange(0, limits[i]);
        f->setAccessibleName(name + " " + units[i]);
        // Without keyboard tracking, a typed value is reported only when it is committed, not on
        // every keystroke.
        f->setKeyboardTracking(false);
        fields_[size_t(i)] = f;
        layout->addWidget(f);
        const auto field = TMsfField(i);
        connect(f, &TMsfSpin::StepRequested, this, [this, field](int steps) {
            // Stepping starts from value_, the time last given to SetValue, rather than from what
            // the boxes show.
            TMsf t = value_;
            // StepField is applied once per step with the sign of steps; for example, -3 makes
            // three calls with -1.
            for (int k = 0; k < std::abs(steps); ++k)
                t = StepField(t, field, steps > 0 ? 1 : -1);
            emit Edited(t);
        });
        // A typed value replaces the field as it stands.
        connect(f, &QSpinBox::valueChanged, this, [this, field](int v) {
            TMsf t = value_;
            (field == TMsfField::Minutes ? t.Minutes : field == TMsfField::Seconds ? t.Seconds : t.Frames) = v;
            // A typed value equal to the current field sends nothing.
            if (!(t == value_)) emit Edited(t);
        });
    }
}

void TMsfEdit::SetValue(TMsf t) {
    value_ = t;
    const int values[3] = {t.Minutes, t.Seconds, t.Frames};
    for (int i = 0; i < 3; ++i) {
        // Signals are blocked, so setting the boxes from code never emits Edited.
        QSignalBlocker block(fields_[size_t(i)]);
        fields_[size_t(i)]->setValue(values[i]);
    }
}

// ---------------------------------------------------------------- the panel

static bool ChooseLaserFont(QWidget* parent, const TShowFont& current, TShowFont& chosen) {
    // Returns false on Cancel or when no font file is listed; on OK, chosen is cleared and filled
    // in as a vector font with the picked file and size.
    QDialog d(parent);
    d.setWindowTitle("Select laser font");
    auto* files = new QComboBox;
    files->setObjectName("LaserFontList");
    for (const std::string& f : ListVectorFonts())
        files->addItem(QString::fromStdString(f));
    auto* sizes = new QComboBox;
    for (int32_t size : VectorFontSizes)
        sizes->addItem(QString::number(size), size);
    // The size starts at the last entry of VectorFontSizes unless the current vector font's size
    // is in the list.
    sizes->setCurrentIndex(sizes->count() - 1);
    if (current.VectorFont) {
        files->setCurrentText(QString::fromStdString(current.Name));
        if (const int i = sizes->findData(current.Size); i >= 0) sizes->setCurrentIndex(i);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    auto* form = new QFormLayout(&d);
    form->addRow("Font", files);
    form->addRow("Size", sizes);
    form->addRow(buttons);
    if (d.exec() != QDialog::Accepted || files->currentIndex() < 0) return false;
    chosen = {};
    chosen.VectorFont = true;
    chosen.Name = files->currentText().toStdString();
    chosen.Size = sizes->currentData().toInt();
    return true;
}

TScenePanel::TScenePanel(TWorkspace& ws, QWidget* parent) : QWidget(parent), ws_(ws) {
    setObjectName("ScenePanel");
    setAccessibleName("Scene panel");
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(4, 2, 4, 2);
    kinds_ = new QButtonGroup(this);
    kinds_->setExclusive(true);
    auto* kindRow = new QHBoxLayout;
    for (const TKindButton& k : kKinds) {
        auto* b = new QToolButton;
        b->setText(k.Caption);
        b->setToolTip(k.Hint);
        b->setAccessibleName(k.Hint);
        b->setCheckable(true);
        kinds_->addButton(b, k.Kind);
        kindRow->addWidget(b);
    }
    windowsFont_ = new QToolButton;
    windowsFont_->setText("Font");
    windowsFont_->setObjectName("WindowsFontButton");
    laserFont_ = new QToolButton;
    laserFont_->setText("Laser font");
    laserFont_->setObjectName("LaserFontButton");
    for (auto [b, hint] :
         {std::pair{windowsFont_, "Select Windows font"}, std::pair{laserFont_, "Select laser font"}}) {
        b->setToolTip(hint);
        b->setAccessibleName(hint);
        kindRow->addWidget(b);
    }
    kindRow->addStretch(1);
    grid->addLayout(kindRow, 0, 0, 1, 3);
    // The platform's fonts are fontconfig's; the letters are built from the same files.
    connect(windowsFont_, &QToolButton::clicked, this, [this] {
        const TShowFont& current = ws_.File.Font;
        bool ok = false;
        // A current vector font passes an empty family, which opens the dialog on Qt's default
        // font at size 28.
        const QFont chosen = QFontDialog::getFont(
            &ok, QFont(current.VectorFont ? QString() : QString::fromStdString(current.Name), 28), this,
            "Select Windows font");
        if (!ok) return;
        TShowFont font;
        font.Name = chosen.family().toStdString();
        // pointSize is -1 for fonts sized in pixels, so the stored size is kept at 1 or more.
        font.Size = std::max(1, chosen.pointSize());
        // Style bits are 1 bold, 2 italic, 4 underline and 8 strike-out; bold italic, for example,
        // gives 3.
        font.Style = uint8_t((chosen.bold() ? 1 : 0) | (chosen.italic() ? 2 : 0) |
                             (chosen.underline() ? 4 : 0) | (chosen.strikeOut() ? 8 : 0));
        ws_.SetShowFont(font);
    });
    connect(laserFont_, &QToolButton::clicked, this, [this] {
        TShowFont font;
        if (ChooseLaserFont(this, ws_.File.Font, font)) ws_.SetShowFont(font);
    });
    start_ = new TMsfEdit("Start");
    end_ = new TMsfEdit("End");
    length_ = new TMsfEdit("Length");
    grid->addWidget(start_, 1, 0);
    grid->addWidget(end_, 1, 1);
    grid->addWidget(length_, 1, 2);

    text_ = new QLineEdit;
    text_->setAccessibleName("Scene text");
    speed_ = new QSlider(Qt::Horizontal);
    speed_->setRange(-100, 100);
    speedLabel_ = new QLabel("0");
    static_ = ModeButton("static", "Create static Text");
    scroll_ = ModeButton("scroll", "Scroll text horizontally");
    relative_ = ModeButton("relative", "Textspeed relative to scene length");
    absolute_ = ModeButton("absolute", "Textspeed independent of scene length");
    repeat_ = new QSpinBox;
    repeat_->setRange(1, 25);
    repeat_->setKeyboardTracking(false);
    auto* textRow = new QHBoxLayout;
    textRow->addWidget(text_, 2);
    textRow->addWidget(static_);
    textRow->addWidget(scroll_);
    textRow->addWidget(relative_);
    textRow->addWidget(absolute_);
    textRow->addWidget(speed_, 1);
    textRow->addWidget(speedLabel_);
    textRow->addWidget(new QLabel("Repeat frame sequence"));
    textRow->addWidget(repeat_);
    grid->addLayout(textRow, 2, 0, 1, 3);

    connect(kinds_, &QButtonGroup::idClicked, this, [this](int kind) {
        TScene* s = Scene();
        // Clicking the current kind does nothing, and a scene shown from a framelist counts as
        // Frames, so clicking Frames leaves it as it is.
        if (!s || s->SceneKind == kind || (kind == skPlayFrames && s->SceneKind == skShowFromFramelist)) return;
        Edit([kind](TScene& sc) { sc.SetKind(uint8_t(kind)); });
    });
    // Typed times obey "No scene overlap" as a drag does; a refused value goes back to the scene's.
    auto setTimes = [this](auto&& times) {
        // times maps the scene to a new (start, length) pair; the Refresh that follows shows
        // whatever the workspace actually kept.
        TScene* s = Scene();
        if (filling_ || !s) return;
        const auto [start, length] = times(*s);
        ws_.SetSceneTimes(s, start, length);
        Refresh();
    };
    connect(start_, &TMsfEdit::Edited, this, [setTimes](TMsf t) {
        // Moving the start keeps the length, so the end moves with it.
        setTimes([t](const TScene& s) { return std::pair<int64_t, int32_t>(TicksOf(t), s.Length); });
    });
    connect(end_, &TMsfEdit::Edited, this, [setTimes](TMsf t) {
        setTimes([t](const TScene& s) {
            // Moving the end keeps the start, so only the length changes, through LengthForEnd.
            return std::pair<int64_t, int32_t>(s.Start, LengthForEnd(s.Start, TicksOf(t)));
        });
    });
    connect(length_, &TMsfEdit::Edited, this, [setTimes](TMsf t) {
        setTimes([t](const TScene& s) {
            return std::pair<int64_t, int32_t>(s.Start,
                                               int32_t(std::max<int64_t>(TicksOf(t), MinSceneLength)));
        });
    });
    // A drag of the text speed is one undo step.
    connect(speed_, &QSlider::sliderPressed, this, [this] { ws_.BeginEffectDrag(); });
    connect(speed_, &QSlider::sliderReleased, this, [this] { ws_.EndEffectDrag(); });
    connect(text_, &QLineEdit::editingFinished, this, [this] {
        TScene* s = Scene();
        QString t = text_->text();
        // Line breaks are removed, since the text is a single line.
        t.remove('\n').remove('\r');
        // Unchanged text makes no edit.
        if (!s || t.toStdU32String() == s->Text()) return;
        Edit([t](TScene& sc) { sc.SetText(t.toStdU32String()); });
    });
    // Every slider value is stored as it changes; during Refresh the Edit call returns at once
    // because filling_ is set.
    connect(speed_, &QSlider::valueChanged, this, [this](int v) {
        speedLabel_->setText(QString::number(v));
        Edit([v](TScene& s) { s.TextSpeed = v; });
    });
    connect(static_, &QToolButton::clicked, this, [this] { SetMode(2); });
    // Switching to scroll keeps absolute speed if it was already on, and uses relative speed
    // otherwise.
    connect(scroll_, &QToolButton::clicked, this, [this] { SetMode(absolute_->isChecked() ? 0 : 1); });
    connect(relative_, &QToolButton::clicked, this, [this] { SetMode(1); });
    connect(absolute_, &QToolButton::clicked, this, [this] { SetMode(0); });
    connect(repeat_, &QSpinBox::valueChanged, this, [this](int v) {
        Edit([v](TScene& s) {
            // The repeat count is stored only on scenes that have an Effect.
            if (s.Effect) s.Effect->FrameRepeat = v;
        });
    });
    events_ = ws_.Events.Subscribe([this](TWorkspaceEvent e) {
        if (e == TWorkspaceEvent::Reset || e == TWorkspaceEvent::SelectionChanged ||
            e == TWorkspaceEvent::ScenesChanged || e == TWorkspaceEvent::TracksChanged)
            Refresh();
    });
    Refresh();
}

QToolButton* TScenePanel::KindButton(int kind) const { return qobject_cast<QToolButton*>(kinds_->button(kind)); }

TScene* TScenePanel::Scene() const {
    const auto& sel = ws_.Timeline.SelectedScenes;
    // A single selected scene wins; with no scene selected, a single selected effect scene is
    // used; otherwise the result is null and Refresh disables the panel.
    if (sel.size() == 1) return sel.front();
    if (sel.empty() && ws_.Timeline.SelectedEffectScenes.size() == 1) return ws_.Timeline.SelectedEffectScenes.front();
    return nullptr;
}

void TScenePanel::Edit(const std::function<void(TScene&)>& edit) {
    if (filling_) return;
    TScene* s = Scene();
    if (!s) return;
    ws_.EditScene(s, edit);
    Refresh();
}

void TScenePanel::SetMode(int mode) {
    TScene* s = Scene();
    // Refresh runs even without an edit, because a click has already toggled the checkable button,
    // and its state must be reset from TextMode.
    if (s && s->TextMode != mode) Edit([mode](TScene& sc) { sc.TextMode = mode; });
    Refresh();
}

void TScenePanel::Refresh() {
    filling_ = true;
    TScene* s = Scene();
    const bool effectScene = s && dynamic_cast<TEffectScene*>(s);
    setEnabled(s != nullptr);
    // With no scene the kind is -1, so no button is checked; a scene from a framelist shows as
    // Frames.
    const int kind = s ? (s->SceneKind == skShowFromFramelist ? skPlayFrames : int(uint8_t(s->SceneKind))) : -1;
    for (QAbstractButton* b : kinds_->buttons()) {
        // The kind of an effect scene cannot be changed from here.
        b->setEnabled(s && !effectScene);
        b->setChecked(kinds_->id(b) == kind);
    }
    start_->SetValue(MsfOf(s ? int64_t(s->Start) : 0));
    end_->SetValue(MsfOf(s ? int64_t(s->End()) : 0));
    length_->SetValue(MsfOf(s ? int64_t(s->Length) : 0));
    const bool text = kind == skText, comment = kind == skComment;
    {
        QSignalBlocker b(text_);
        // A field with focus is left alone so that text still being typed is not overwritten.
        if (!text_->hasFocus()) text_->setText(s ? QString::fromStdU32String(s->Text()) : QString());
    }
    text_->setEnabled(text || comment);
    const int mode = s ? int(s->TextMode) : 0;
    static_->setChecked(mode == 2);
    // Scroll is shown as checked for both mode 0 (absolute) and mode 1 (relative).
    scroll_->setChecked(mode != 2);
    relative_->setChecked(mode == 1);
    absolute_->setChecked(mode == 0);
    for (QToolButton* b : {static_, scroll_})
        b->setEnabled(text);
    relative_->setEnabled(text && mode != 2);
    absolute_->setEnabled(text && mode != 2);
    speed_->setEnabled(text);
    speed_->setValue(s ? int(s->TextSpeed) : 0);
    speedLabel_->setText(QString::number(speed_->value()));
    speed_->setToolTip(mode == 2 ? "Select text position" : "Select textspeed (positive values right to left)");
    // Text and clock draw with the show's font; a comment shows its text in a platform font.
    windowsFont_->setEnabled(text || comment || kind == skClock);
    laserFont_->setEnabled(text || kind == skClock);
    repeat_->setEnabled(s && !effectScene);
    // The value is clamped to the box's range of 1 to 25, and a scene without an Effect shows 1.
    repeat_->setValue(s && s->Effect ? std::clamp(int(s->Effect->FrameRepeat), 1, 25) : 1);
    filling_ = false;
}

} // namespace corva::gui
