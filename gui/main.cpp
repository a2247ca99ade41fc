// Corva: the laser-show editor and player.
#include <QApplication>
#include <QMessageBox>
#include <clocale>
#include <cstdio>

#include "gui/MainWindow.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Corva");
    // Numbers in files use "." whatever the user's locale.
    std::setlocale(LC_NUMERIC, "C");

    corva::gui::TMainWindow window;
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
    return app.exec();
}
