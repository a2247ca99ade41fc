// Corva: the laser-show editor and player.
#include <QApplication>
#include <QIcon>
#include <QMessageBox>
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
        {"corva [FRAMELIST|SHOW]", "corva --screenshot FILE.png [FRAMELIST|SHOW]", "corva --help"},
        "Corva opens the framelist (or, without one, the demo framelist) and shows its frames as thumbnails "
        "beside the selected frame; File > Open and Save as read and write every framelist format (.flc .fla "
        ".flx .flm .ild .fra). A show (.shw .ani .mrs) opens as the frames the laser would show during its "
        "first minute, recorded through the effects and the output pipeline.\n\n"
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
