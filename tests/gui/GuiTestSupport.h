// Answering the real modal dialogs a command opens, offscreen. A command's dialog runs its own
// event loop inside the call that opened it, so the answer has to be scheduled before the call
// and find the dialog once it is up; every such wait is bounded, so a dialog that never comes, or
// one the answer fails to close, fails the test instead of hanging it.
#pragma once

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Settings.h"
#include "gui/Dialogs.h"

namespace corva::test {

// How long a scripted answer waits for its dialog; generous, as the machine may be busy.
inline constexpr int kModalWaitMs = 20000;

// The open modal dialog of type T: the active modal widget when it is one, else any visible modal
// window of that type (offscreen the active modal widget is not always the newest dialog).
template <class T> T* OpenModal() {
    if (auto* active = qobject_cast<T*>(QApplication::activeModalWidget()); active && active->isVisible())
        return active;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<T*>(top); found && found->isVisible() && found->isModal()) return found;
    return nullptr;
}

// Closes every open modal dialog with Rejected, so the commands waiting on them return.
inline void RejectOpenModals() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(top); d && d->isVisible() && d->isModal()) d->done(QDialog::Rejected);
}

// Runs answer on the next modal dialog of type T, polling until it is open, whether it opens
// before or after this call. Answers close the dialog through QDialog::done() or a button of
// its own, never through anything that waits on the dialog's state. No dialog within timeoutMs,
// or the answered dialog still open timeoutMs later: the test fails, and the dialogs left open
// are rejected so that the command returns.
template <class T> void AnswerNextModal(std::function<void(T*)> answer, int timeoutMs = kModalWaitMs) {
    auto* timer = new QTimer;
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(timer, &QTimer::timeout, timer, [=] {
        T* dialog = OpenModal<T>();
        if (!dialog && !clock->hasExpired(timeoutMs)) return;
        timer->stop();
        timer->deleteLater();
        if (!dialog) {
            ADD_FAILURE() << "no " << T::staticMetaObject.className() << " opened within " << timeoutMs << " ms";
            RejectOpenModals();
            return;
        }
        QPointer<T> answered = dialog;
        answer(dialog);
        QTimer::singleShot(timeoutMs, answered, [answered, timeoutMs] {
            if (!answered || !answered->isVisible()) return;
            ADD_FAILURE() << answered->metaObject()->className() << " still open " << timeoutMs
                          << " ms after its answer";
            static_cast<QDialog*>(answered.data())->done(QDialog::Rejected);
        });
    });
    timer->start(10);
}

// Answers a QFileDialog with a file as the user types it in its name box (the name set straight in
// the box: selectFile() leaves a box that has the focus alone), with done(accepted) rather than
// the dialog's accept(), which looks at the folder the dialog may still be reading.
inline void AnswerFileDialog(QFileDialog* d, const std::string& file, const QString& filter = {}) {
    if (!filter.isEmpty()) d->selectNameFilter(filter);
    auto* name = d->findChild<QLineEdit*>("fileNameEdit");
    if (!name) {
        ADD_FAILURE() << "the file dialog has no name box";
        static_cast<QDialog*>(d)->done(QDialog::Rejected);
        return;
    }
    name->setText(QString::fromStdString(file));
    static_cast<QDialog*>(d)->done(QDialog::Accepted);
}

// The window's questions with real message boxes and dialogs, but the file dialogs answered from a
// script in order; a dialog with nothing left in its script is cancelled.
struct TScriptedFiles : gui::TQtQuestions {
    using TQtQuestions::TQtQuestions;
    std::deque<std::string> Files;              // the one-file dialogs'
    std::deque<std::vector<std::string>> Opens; // "Open framelist"'s, several files at once
    template <class Name> static Name Next(std::deque<Name>& script) {
        if (script.empty()) return {};
        Name next = std::move(script.front());
        script.pop_front();
        return next;
    }
    std::string OpenShowFile() override { return Next(Files); }
    std::string SaveShowFile(const std::string&) override { return Next(Files); }
    std::string OpenFramelistFile() override { return Next(Files); }
    std::vector<std::string> OpenFramelistFiles() override { return Next(Opens); }
    std::string SaveFramelistFileAs(const std::string&, int32_t&) override { return Next(Files); }
};

// The item of a menu of the window's menu bar, by their captions; null when there is none.
inline QAction* MenuItem(QMainWindow& w, const QString& menu, const QString& item) {
    for (QAction* m : w.menuBar()->actions())
        if (m->text() == menu && m->menu())
            for (QAction* a : m->menu()->actions())
                if (a->text() == item) return a;
    return nullptr;
}

// The shipped "Corva recorder" plug-in installed in the test's program folder as the standard
// device, channel 0; returns the file its records go to (named after tag), empty if the plug-in
// could not be installed.
inline QString InstallRecorder(const QString& tag) {
    const QString plugins = qEnvironmentVariable("CORVA_HOME") + "/plugins";
    QDir().mkpath(plugins);
    QFile::remove(plugins + "/recorder.kvd");
    const QString bin = qEnvironmentVariable("CORVA_BINARY_DIR", CORVA_TEST_BINARY_DIR);
    if (!QFile::copy(bin + "/plugins/recorder.kvd", plugins + "/recorder.kvd")) {
        ADD_FAILURE() << "the recorder plug-in is not in " << bin.toStdString() << "/plugins";
        return {};
    }
    const QString file = QDir::tempPath() + "/corva-gui-" + tag + "-" +
                         QString::number(QCoreApplication::applicationPid()) + ".txt";
    qputenv("CORVA_RECORDER_FILE", file.toUtf8());
    Settings().Device = "Corva recorder";
    Settings().Channel = 0;
    return file;
}

// Takes the recorder plug-in out of the program folder again.
inline void RemoveRecorder() {
    qunsetenv("CORVA_RECORDER_FILE");
    QFile::remove(qEnvironmentVariable("CORVA_HOME") + "/plugins/recorder.kvd");
}

// One of the test plug-ins (tests/plugins, or another folder of the build) in the test's program
// folder; removed again when the test ends.
struct TInstalledPlugin {
    QString file;
    explicit TInstalledPlugin(const QString& name, const QString& from = "tests/plugins") {
        const QString plugins = qEnvironmentVariable("CORVA_HOME") + "/plugins";
        QDir().mkpath(plugins);
        file = plugins + "/" + name + ".kvd";
        QFile::remove(file);
        const QString bin = qEnvironmentVariable("CORVA_BINARY_DIR", CORVA_TEST_BINARY_DIR);
        EXPECT_TRUE(QFile::copy(bin + "/" + from + "/" + name + ".kvd", file));
    }
    ~TInstalledPlugin() { QFile::remove(file); }
};

} // namespace corva::test
