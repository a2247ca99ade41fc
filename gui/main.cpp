// Corva: the laser-show editor and player.
#include <QApplication>
#include <QIcon>
#include <QTimer>
#include <clocale>
#include <cstdio>
#include <string>

#include "core/Folders.h"
#include "core/HelpPage.h"
#include "core/SettingsStore.h"
#include "gui/MainWindow.h"

namespace {

corva::THelpPage ProgramPage() {
    corva::THelpPage page{
        "corva",
        "laser-show editor and player",
        {"corva [SHOW|FRAMELIST]", "corva --screenshot FILE.png [SHOW|FRAMELIST]", "corva --help"},
        "Corva opens the show or framelist given (or, without one, the demo show) in its main window: the "
        "framelists in tabs above, the timeline of the show below, the monitor and the play controls beside "
        "them. File > Open reads shows (.shw .ani .mrs) and framelists (.flc .fla .flx .flm .ild .fra).\n\n"
        "The window keeps its place and size in the settings. corva-cli(1) does every job that needs no "
        "window.",
        {}};
    page.Sections.push_back({"options",
                             "Qt's own options (such as -platform offscreen) are taken too.",
                             {{"--screenshot FILE.png",
                               "show the window with the file, save a picture of it and quit; works without "
                               "a display with QT_QPA_PLATFORM=offscreen"},
                              {"--help, -h", "print this help and quit"}}});
    page.Sections.push_back(
        {"exit codes",
         "",
         {{"0", "the window was closed (or the picture saved)"},
          {"1", "with --screenshot: the file could not be opened or the picture not written"}}});
    corva::THelpSection environment = corva::EnvironmentHelp();
    environment.Items.push_back({"QT_QPA_PLATFORM", "offscreen runs the window without a display"});
    page.Sections.push_back(environment);
    page.Sections.push_back(corva::FilesHelp());
    page.Sections.push_back({"see also", "corva-cli(1)", {}});
    return page;
}

} // namespace

int main(int argc, char** argv) {
    // Help comes before the window system is needed; the build writes the manual page this way.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(corva::FormatHelp(ProgramPage()).c_str(), stdout);
            return 0;
        }
        if (a == "--man-page") {
            std::fputs(corva::FormatManPage(ProgramPage(), "corva " CORVA_VERSION).c_str(), stdout);
            return 0;
        }
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName("Corva");
    QGuiApplication::setDesktopFileName("corva");
    // The icon theme knows the icon only when the program is installed where the desktop looks.
    if (const std::string icons = corva::BundledFolders().Icons; !icons.empty())
        QApplication::setWindowIcon(
            QIcon::fromTheme("corva", QIcon(QString::fromStdString(icons + "/256x256/apps/corva.png"))));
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
        if (!warnings.isEmpty()) {
            // The line that says a show was recovered stays readable beside the warnings.
            if (window.Workspace().Recovered())
                warnings << QString::fromStdString(window.Workspace().Status());
            window.ShowStatus(warnings.join("; "));
        }
        const QString file = corva::gui::StartFile(args, window.Workspace());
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
