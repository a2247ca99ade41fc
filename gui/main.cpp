// Corva: the laser-show editor and player.
#include <QApplication>
#include <QTimer>
#include <clocale>
#include <cstdio>

#include "core/Folders.h"
#include "core/SettingsStore.h"
#include "gui/MainWindow.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Corva");
    // Numbers in files use "." whatever the user's locale.
    std::setlocale(LC_NUMERIC, "C");

    // Folders and settings first; a settings file with bad values still starts, with a warning.
    QStringList warnings;
    if (corva::TResult r = corva::PrepareFolders(); !r) warnings << QString::fromStdString(r.Describe());
    if (corva::TResult r = corva::ReadSettings(); !r) warnings << QString::fromStdString(r.Describe());
    for (const auto& w : corva::SettingsStore().Warnings()) warnings << QString::fromStdString(w);
    for (const auto& w : warnings) std::fprintf(stderr, "corva: %s\n", qPrintable(w));

    QStringList args = QApplication::arguments();
    args.removeFirst();
    // --screenshot FILE: show the window, save a picture of it and quit (documentation, smoke tests).
    QString screenshot;
    if (args.size() >= 2 && args[0] == "--screenshot") {
        screenshot = args[1];
        args = args.mid(2);
    }
    int status = 0;
    {
        corva::gui::TMainWindow window;
        window.ApplySettings();
        window.show();
        window.ApplySettings(); // the splitters once the window has its size
        window.FirstShown();
        if (!warnings.isEmpty()) window.ShowStatus(warnings.join("; "));
        // The one file of the command line, else the demo show.
        const QString file = !args.isEmpty() ? args[0] : corva::gui::FindDemoShow();
        if (!file.isEmpty() && !window.Workspace().OpenArgument(file.toStdString())) {
            std::fprintf(stderr, "corva: cannot open %s: %s\n", qPrintable(file), window.Workspace().Status().c_str());
            status = 1;
        }
        if (!screenshot.isEmpty()) {
            QApplication::processEvents();
            if (!window.grab().save(screenshot)) {
                std::fprintf(stderr, "corva: cannot write %s\n", qPrintable(screenshot));
                return 1;
            }
            window.Workspace().Shutdown();
            return status;
        }
        status = app.exec();
    }
    if (corva::TResult r = corva::WriteSettings(); !r) std::fprintf(stderr, "corva: %s\n", r.Describe().c_str());
    corva::RemoveTempFolder();
    return status;
}
