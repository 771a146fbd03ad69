#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <cstdlib>

#include "toolkit/zApp.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    zAppPrepareEnvironment();
    // A test run at another scale, started by a test that compares scales.
    if (const char* scale = std::getenv("KORVAL_TEST_SCALE")) setenv("QT_SCALE_FACTOR", scale, 1);
    const QString runtime = QDir::tempPath() + QStringLiteral("/korval-tests-runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit().constData(), 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
