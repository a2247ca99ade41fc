// A run that dies (kill -9) after an edit: the next start opens that show, changed, and says so;
// the demo does not replace it. Each run is this test program started again for one stage.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

#include "gui/MainWindow.h"

using namespace corva;

namespace {

constexpr const char* kStage = "CORVA_RECOVERY_STAGE";

// Runs this program again with one stage of the test; the shared temporary root is where the
// killed run's folder is found again.
QProcess::ExitStatus RunStage(const QString& stage, const QString& root, int* code) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kStage, stage);
    env.insert("CORVA_TEMP_DIR", root + "/tmp");
    env.insert("CORVA_RECOVERY_ROOT", root);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=CrashRecoveryStage.Run"});
    EXPECT_TRUE(p.waitForFinished(120000)) << stage.toStdString();
    *code = p.exitCode();
    return p.exitStatus();
}

} // namespace

TEST(CrashRecovery, AnEditSurvivesAKilledRunAndOpensChangedInsteadOfTheDemo) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    int code = 0;
    EXPECT_EQ(RunStage("edit", root.path(), &code), QProcess::CrashExit) << "the first run is killed";
    ASSERT_TRUE(QFile::exists(root.path() + "/tracks")) << "the first run made its edit";
    EXPECT_EQ(RunStage("check", root.path(), &code), QProcess::NormalExit);
    EXPECT_EQ(code, 0) << "the second run recovered the edit";
    // A run that ended normally leaves nothing to recover: the demo opens again.
    EXPECT_EQ(RunStage("clean", root.path(), &code), QProcess::NormalExit);
    EXPECT_EQ(code, 0);
}

// One stage of the test above; does nothing when run on its own.
TEST(CrashRecoveryStage, Run) {
    const QString stage = qEnvironmentVariable(kStage);
    if (stage.isEmpty()) GTEST_SKIP() << "run by CrashRecovery";
    const QString root = qEnvironmentVariable("CORVA_RECOVERY_ROOT");
    QFile count(root + "/tracks");
    gui::TMainWindow w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    TWorkspace& ws = w.Workspace();
    if (stage == "edit") {
        EXPECT_FALSE(ws.Recovered());
        w.Action("AddTrack")->trigger();
        w.Action("AddTrack")->trigger();
        ASSERT_TRUE(count.open(QIODevice::WriteOnly));
        count.write(QByteArray::number(qulonglong(ws.Timeline.Tracks.size())));
        count.close();
        std::raise(SIGKILL);
    }
    if (stage == "check") {
        ASSERT_TRUE(count.open(QIODevice::ReadOnly));
        EXPECT_TRUE(ws.Recovered());
        EXPECT_EQ(ws.Timeline.Tracks.size(), size_t(count.readAll().toULongLong()));
        EXPECT_TRUE(ws.File.Changed) << "never saved in this state";
        EXPECT_TRUE(w.Status().startsWith("Recovered")) << w.Status().toStdString();
        EXPECT_TRUE(gui::StartFile({}, ws).isEmpty()) << "the demo does not replace it";
    }
    if (stage == "clean") {
        EXPECT_FALSE(ws.Recovered());
        EXPECT_EQ(gui::StartFile({}, ws), gui::FindDemoShow());
        EXPECT_EQ(gui::StartFile({"a.shw"}, ws), "a.shw");
    }
}
