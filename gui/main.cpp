// Corva: the laser-show editor and player.
#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <clocale>
#include <cstdio>

#include "core/Folders.h"
#include "core/SettingsStore.h"
#include "gui/MainWindow.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Corva");
    QGuiApplication::setDesktopFileName("corva");
    // The icon theme knows the icon only when the program is installed where the desktop looks.
    if (const std::string icons = corva::BundledFolders().Icons; !icons.empty())
        QApplication::setWindowIcon(QIcon::fromTheme("corva", QIcon(QString::fromStdString(icons + "/256x256/apps/corva.png"))));
    // Numbers in files use "." whatever the user's locale.
    std::setlocale(LC_NUMERIC, "C");

    // Folders and settings first; a settings file with bad values still starts, with a warning.
    QStringList warnings;
    if (corva::TResult r = corva::PrepareFolders(); !r) warnings << QString::fromStdString(r.Describe());
    if (corva::TResult r = corva::ReadSettings(); !r) warnings << QString::fromStdString(r.Describe());
    for (const auto& w : corva::SettingsStore().Warnings()) warnings << QString::fromStdString(w);
    for (const auto& w : warnings) std::fprintf(stderr, "corva: %s\n", qPrintable(w));

    corva::gui::TMainWindow window;
    window.ApplySettings();
    QStringList args = QApplication::arguments();
    args.removeFirst();
    // --screenshot FILE: show the window, save a picture of it and quit (documentation, smoke tests).
    QString screenshot;
    if (args.size() >= 2 && args[0] == "--screenshot") {
        screenshot = args[1];
        args = args.mid(2);
    }
    QString file = !args.isEmpty() ? args[0] : corva::gui::FindDemoFramelist();
    window.show();
    int status = 0;
    if (!warnings.isEmpty()) window.ShowStatus(warnings.join("; "));
    if (!file.isEmpty() && !window.OpenFramelist(file)) {
        std::fprintf(stderr, "corva: %s\n", qPrintable(window.LastError()));
        status = 1;
    }
    if (!screenshot.isEmpty()) {
        QApplication::processEvents();
        if (!window.grab().save(screenshot)) {
            std::fprintf(stderr, "corva: cannot write %s\n", qPrintable(screenshot));
            return 1;
        }
        return status;
    }
    const int result = app.exec();
    window.StoreSettings();
    if (corva::TResult r = corva::WriteSettings(); !r) std::fprintf(stderr, "corva: %s\n", r.Describe().c_str());
    corva::RemoveTempFolder();
    return result;
}
