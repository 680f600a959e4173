#include "app/Startup.h"
#include "platform/ui/Interaction.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    pellora::startProgram();
    app.exec();
    // Closing the main window ends the program the same way as its menu's 退出.
    platform::ui::EndProgram();
    return 0;
}
