// The GUI tests share one QApplication that lives as long as main, offscreen.
#include <QApplication>
#include <QDir>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never the user's settings or folders.
    const QString home = QDir::tempPath() + "/corva-gui-tests-" + QString::number(QCoreApplication::applicationPid());
    qputenv("CORVA_HOME", home.toUtf8());
    qputenv("CORVA_CONFIG_DIR", (home + "/config").toUtf8());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
