#include "app/Startup.h"

#include "app/Windows.h"
#include "app/core/Main.h"
#include "platform/ui/ProgramFont.h"
#include "platform/ui/ProgramStyle.h"
#include "platform/ui/QtLanguage.h"

#include <QApplication>

namespace pellora {

void startProgram()
{
    QApplication::setApplicationName(QStringLiteral("Pellora"));
    platform::ui::applyProgramStyle();
    platform::ui::applyProgramFont();
    platform::ui::applyChineseQtTexts();
    registerWindows();
    modMain::Main();
}

}
