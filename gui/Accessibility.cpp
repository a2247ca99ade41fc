/*
 * Registers a Qt accessibility factory that wraps each QPushButton, QToolButton, QCheckBox and
 * QRadioButton in TButtonAccessible. That interface answers press and toggle with click(), offers
 * show-menu when the button has a menu, and reports checkable, checked, pressed and default state.
 * When Qt gives no name, the interface builds one from the button text with mnemonic ampersands
 * removed.
 */
#include "gui/Accessibility.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

namespace corva::gui {

namespace {

class TButtonAccessible : public QAccessibleWidget {
public:
    // The role comes from RoleOf once, at construction, so a tool button that gets its menu later
    // keeps the plain Button role.
    explicit TButtonAccessible(QAbstractButton* b) : QAccessibleWidget(b, RoleOf(b)) {}

    QAbstractButton* Button() const { return static_cast<QAbstractButton*>(widget()); }

    // Only an empty Name is filled in. For example, "Save && &Quit" becomes "Save \x1f &Quit",
    // then "Save \x1f Quit", then "Save & Quit". Text that is empty after this falls back to the
    // tooltip.
    QString text(QAccessible::Text t) const override {
        QString s = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && s.isEmpty()) {
            s = Button()->text();
            // The mnemonic's ampersand is no part of what is read out; "&&" is one ampersand.
            s.replace("&&", QChar(0x1f));
            s.remove('&');
            s.replace(QChar(0x1f), '&');
            if (s.isEmpty()) s = Button()->toolTip();
        }
        return s;
    }

    QAccessible::State state() const override {
        QAccessible::State st = QAccessibleWidget::state();
        QAbstractButton* b = Button();
        if (b->isCheckable()) st.checkable = true;
        if (b->isChecked()) st.checked = true;
        if (b->isDown()) st.pressed = true;
        // Only a QPushButton can be the default button.
        if (auto* p = qobject_cast<QPushButton*>(b); p && p->isDefault()) st.defaultButton = true;
        return st;
    }

    // A disabled button lists no actions, not even those of the base class. A checkable button
    // offers toggle in place of press.
    QStringList actionNames() const override {
        QStringList names;
        if (!widget()->isEnabled()) return names;
        names << (Button()->isCheckable() ? toggleAction() : pressAction());
        if (HasMenu()) names << showMenuAction();
        return names + QAccessibleWidget::actionNames();
    }

    // A disabled button ignores every action, including those the base class would handle.
    void doAction(const QString& name) override {
        if (!widget()->isEnabled()) return;
        if (name == pressAction() || name == toggleAction()) {
            // A click, as the mouse gives: checks or unchecks a checkable button and runs its handler.
            Button()->click();
        } else if (name == showMenuAction() && HasMenu()) {
            if (auto* t = qobject_cast<QToolButton*>(Button()))
                t->showMenu();
            else if (auto* p = qobject_cast<QPushButton*>(Button()))
                p->showMenu();
        } else {
            QAccessibleWidget::doAction(name);
        }
    }

    // Only press and toggle have a key binding: the button's shortcut in the platform's native
    // text form.
    QStringList keyBindingsForAction(const QString& name) const override {
        if (name == pressAction() || name == toggleAction()) {
            const QKeySequence k = Button()->shortcut();
            if (!k.isEmpty()) return {k.toString(QKeySequence::NativeText)};
        }
        return {};
    }

private:
    // A tool button counts a menu set on it directly or one on its default action.
    bool HasMenu() const {
        if (auto* t = qobject_cast<QToolButton*>(Button()))
            return t->menu() || (t->defaultAction() && t->defaultAction()->menu());
        if (auto* p = qobject_cast<QPushButton*>(Button())) return p->menu();
        return false;
    }

    static QAccessible::Role RoleOf(QAbstractButton* b) {
        if (qobject_cast<QCheckBox*>(b)) return QAccessible::CheckBox;
        if (qobject_cast<QRadioButton*>(b)) return QAccessible::RadioButton;
        // Unlike HasMenu, only a menu set directly on the tool button gives the ButtonMenu role.
        if (auto* t = qobject_cast<QToolButton*>(b); t && t->menu()) return QAccessible::ButtonMenu;
        return QAccessible::Button;
    }
};

QAccessibleInterface* ButtonFactory(const QString& className, QObject* object) {
    if (!object || !object->isWidgetType()) return nullptr;
    // Only the standard button classes: anything else keeps what Qt or its own factory gives it.
    static const QStringList classes = {"QPushButton", "QToolButton", "QCheckBox", "QRadioButton"};
    // The class name is matched exactly. The qobject_cast then confirms the object is a
    // QAbstractButton before Button() relies on its static_cast.
    if (!classes.contains(className)) return nullptr;
    if (auto* b = qobject_cast<QAbstractButton*>(object)) return new TButtonAccessible(b);
    return nullptr;
}

} // namespace

// The static flag keeps installFactory to one call per process.
void InstallButtonAccessibility() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(ButtonFactory);
}

} // namespace corva::gui
