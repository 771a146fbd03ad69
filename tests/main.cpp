#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <cstdio>
#include <cstdlib>

#include "toolkit/zApp.h"

int PrintScaledRows();

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    zAppPrepareEnvironment();
    // A test run at another scale, started by a test that compares scales.
    if (const char* scale = std::getenv("KORVAL_TEST_SCALE")) setenv("QT_SCALE_FACTOR", scale, 1);
    const QString runtime = QDir::tempPath() + QStringLiteral("/korval-tests-runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit().constData(), 1);
    // Settings (recent guides) of this test process alone: tests run side by side.
    const QString config = QDir::tempPath() + QStringLiteral("/korval-tests-config-%1").arg(QCoreApplication::applicationPid());
    setenv("XDG_CONFIG_HOME", config.toLocal8Bit().constData(), 1);
    QApplication app(argc, argv);
    // The offscreen platform has no window manager to pass size hints to and
    // says so for every fixed-size window (message boxes); every other
    // message is printed as usual.
    static const QtMessageHandler printing = qInstallMessageHandler(nullptr);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (message == QLatin1String("This plugin does not support propagateSizeHints()")) return;
        if (printing != nullptr) {
            printing(type, context, message);
        } else {
            std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
        }
    });
    // A child started by the scale test: it prints what it drew, runs no test.
    if (std::getenv("KORVAL_TEST_SCALE") != nullptr) return PrintScaledRows();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
