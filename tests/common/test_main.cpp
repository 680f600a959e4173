#include "platform/ui/ProgramFont.h"
#include "platform/ui/TestScript.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pellora"));
    platform::ui::applyProgramFont();
    // A box the test did not script fails the running test instead of waiting for a user.
    platform::ui::TestScript::setFailureReporter(
        [](const QString& message) { ADD_FAILURE() << message.toStdString(); });
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
