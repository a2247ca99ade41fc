// The GUI tests share one QApplication that lives as long as main, offscreen.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never the user's settings or folders: a home of the run's own, removed when it ends.
    const QTemporaryDir home(QDir::tempPath() + "/corva-gui-tests-XXXXXX");
    if (!home.isValid()) return 1;
    qputenv("CORVA_HOME", home.path().toUtf8());
    qputenv("CORVA_CONFIG_DIR", (home.path() + "/config").toUtf8());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
