#include "app/Windows.h"
#include "app/core/Main.h"
#include "platform/ui/Interaction.h"

#include <QApplication>
#include <QFont>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pellora"));
    // Chinese text must take the simplified-Chinese glyph shapes.
    QApplication::setFont(QFont(QStringLiteral("Noto Sans CJK SC")));
    pellora::registerWindows();
    modMain::Main();
    app.exec();
    // Closing the main window ends the program the same way as its menu's 退出.
    platform::ui::EndProgram();
    return 0;
}
