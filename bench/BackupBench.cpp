#include "TempInstall.h"
#include "TenYearClinic.h"

#include "app/core/modDb.h"
#include "app/core/modMain.h"
#include "platform/ado/Connection.h"
#include "platform/ado/DatabaseFile.h"
#include "platform/ui/Interaction.h"
#include "platform/ui/TestScript.h"

#include <QApplication>
#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>

#include <memory>

// Backing up and compacting the ten years of a busy clinic (150,000 visits, 600,000 lines). A
// backup is an encrypted export from one read snapshot; its floor is a plain copy of the same file.
// Compaction exports, checks the copy and renames it over the database; its floor is the engine's
// raw export of the same file.
namespace {

struct Clinic {
    TempInstall inst;
    QString key;
    Clinic()
    {
        key = modMain::gDbPassword;
        bench::generateTenYearClinic(inst.databaseFile(), key);
        modMain::ReleaseDatabase();
    }
};

Clinic& clinic()
{
    static Clinic c;
    return c;
}

void BM_PlainCopy(benchmark::State& state)
{
    Clinic& c = clinic();
    const QString target = c.inst.path() + QStringLiteral("/copy.bak");
    for (auto _ : state) {
        QFile::remove(target);
        QFile::copy(c.inst.databaseFile(), target);
    }
    QFile::remove(target);
}

void BM_Backup(benchmark::State& state)
{
    Clinic& c = clinic();
    const QString target = c.inst.path() + QStringLiteral("/backup.bak");
    for (auto _ : state)
        platform::ado::backupDatabaseFile(c.inst.databaseFile(), target, c.key);
    QFile::remove(target);
}

void BM_RawExport(benchmark::State& state)
{
    Clinic& c = clinic();
    const QString target = c.inst.path() + QStringLiteral("/export.edb");
    for (auto _ : state) {
        QFile::remove(target);
        platform::ado::compactDatabase(c.inst.databaseFile(), target, c.key);
    }
    QFile::remove(target);
}

void BM_Compaction(benchmark::State& state)
{
    Clinic& c = clinic();
    const QString work = c.inst.path() + QStringLiteral("/text.bak");
    platform::ui::TestScript script;
    script.setLenient(true);
    for (auto _ : state) {
        if (modDb::CompactDb(c.inst.databaseFile(), work, c.key) != -1)
            state.SkipWithError("compaction failed");
    }
}

}

BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Backup)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RawExport)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Compaction)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
