// The program's start as Pellora runs it, on the installation named by the first argument, ending
// when the login shows: the run bench_startup times. It links what Pellora links and nothing else.
#include "bench/EndOnShow.h"

#include "app/Startup.h"
#include "app/core/modMain.h"

#include <QApplication>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    QApplication app(argc, argv);
    EndOnShow end(QStringLiteral("frmLogin"));
    app.installEventFilter(&end);
    modMain::SetProgramFolder(QString::fromLocal8Bit(argv[1]));
    pellora::startProgram();
    return 3;
}
