// Start-up to the login window against a bare Qt window with a dialog, each in a fresh process:
// this binary is run again as the child, which ends as soon as its dialog shows.
//
//     bench/bench_startup
#include "TempInstall.h"

#include "app/core/Main.h"
#include "app/core/modMain.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFont>
#include <QMainWindow>
#include <QProcess>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// Ends the process when the dialog named `name` shows, before anything else runs.
class EndOnShow : public QObject {
public:
    explicit EndOnShow(QString name)
        : m_name(std::move(name))
    {
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->objectName() == m_name) {
            std::fflush(nullptr);
            _exit(0);
        }
        return false;
    }

private:
    QString m_name;
};

int child(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"Pellora"_s);
    QApplication::setFont(QFont(u"Noto Sans CJK SC"_s));
    EndOnShow end(u"frmLogin"_s);
    app.installEventFilter(&end);
    if (QByteArray(argv[1]) == "--bare") {
        QMainWindow window;
        window.showMaximized();
        QDialog dialog(&window);
        dialog.setObjectName(u"frmLogin"_s);
        dialog.exec();
        return 2;
    }
    modMain::SetProgramFolder(QString::fromLocal8Bit(argv[2]));
    modMain::Main();
    return 3;
}

double runChild(const QStringList& arguments)
{
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(QCoreApplication::applicationFilePath(), arguments);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return -1;
    return double(t.nsecsElapsed()) / 1e6;
}

void BM_StartupToLogin(benchmark::State& state)
{
    TempInstall inst;
    double bareMs = 0;
    double programMs = 0;
    for (auto _ : state) {
        const double bare = runChild({ u"--bare"_s });
        const double program = runChild({ u"--program"_s, inst.path() });
        if (bare <= 0 || program <= 0) {
            state.SkipWithError("child failed");
            return;
        }
        bareMs += bare;
        programMs += program;
        state.SetIterationTime(program / 1000.0);
    }
    state.counters["bare_ms"] = bareMs / double(state.iterations());
    state.counters["x_bare"] = programMs / bareMs;
}
BENCHMARK(BM_StartupToLogin)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();

}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc >= 2 && (QByteArray(argv[1]) == "--bare" || QByteArray(argv[1]) == "--program"))
        return child(argc, argv);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
