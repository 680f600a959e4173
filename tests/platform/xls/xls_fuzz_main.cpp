// The reader's fuzz run at length, by hand (not a ctest):
//   xls_fuzz [cases=200000] [run seed=1] [first case=0]
// Prints the figures; a case that takes over two seconds of processor time counts as a hang. Before
// each case its number is written to xls_fuzz.last in the current folder, so a crash names the case
// that caused it; `xls_fuzz 1 <seed> <case>` runs that case alone.
#include "XlsFuzz.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qint64 cases = args.size() > 1 ? args[1].toLongLong() : 200000;
    const quint64 runSeed = args.size() > 2 ? args[2].toULongLong() : 1;
    const qint64 first = args.size() > 3 ? args[3].toLongLong() : 0;
    const auto seeds = xlstest::fuzzSeeds();
    QFile last(QStringLiteral("xls_fuzz.last"));
    xlstest::FuzzFigures total;
    constexpr qint64 Batch = 1000;
    for (qint64 at = first; at < first + cases; at += Batch) {
        const qint64 n = std::min(Batch, first + cases - at);
        const auto f = xlstest::runFuzz(seeds, runSeed, at, n, [&](qint64 i) {
            if (last.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                last.write(QByteArray::number(i));
                last.close();
            }
        });
        total.cases += f.cases;
        total.read += f.read;
        total.refused += f.refused;
        total.faults += f.faults;
        if (f.slowestMicros > total.slowestMicros) {
            total.slowestMicros = f.slowestMicros;
            total.slowestCase = f.slowestCase;
            total.slowestDescription = f.slowestDescription;
        }
        total.hangs += f.hangs;
        for (const QString& fault : f.faults)
            std::fprintf(stderr, "%s\n", fault.toUtf8().constData());
    }
    std::printf(
        "xls_fuzz: %lld cases over %zu seeds (run seed %llu): %lld read, %lld refused, "
        "%lld faults, 0 crashes, %lld hangs (cases over 2 s of processor time); slowest case %lld "
        "took %lld us (%s)\n",
        total.cases, seeds.size(), static_cast<unsigned long long>(runSeed), total.read,
        total.refused, static_cast<long long>(total.faults.size()), total.hangs, total.slowestCase,
        total.slowestMicros, total.slowestDescription.toUtf8().constData());
    return total.faults.isEmpty() && total.hangs == 0 ? 0 : 1;
}
