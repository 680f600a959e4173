#include "app/core/Main.h"
#include "app/Windows.h"
#include "platform/ui/Interaction.h"
#include "platform/ui/ProgramFont.h"
#include "platform/ui/QtLanguage.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pellora"));
    platform::ui::applyProgramFont();
    platform::ui::applyChineseQtTexts();
    pellora::registerWindows();
    modMain::Main();
    app.exec();
    // Closing the main window ends the program the same way as its menu's 退出.
    platform::ui::EndProgram();
    return 0;
}
