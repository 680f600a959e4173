// Prescription sheet: load, prepare and write to PDF, for a usual visit (3 lines) and a long one
// (200 lines, many pages). Run from the build folder: bench/bench_report_sheet
#include "platform/report/model/TemplateReader.h"
#include "platform/report/prepare/Preparer.h"
#include "platform/report/render/Output.h"

#include "SampleSheet.h"

#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace platform::report;

namespace {

void sheetToPdf(benchmark::State& state)
{
    const auto sheet = reporttest::makeSampleSheet(static_cast<int>(state.range(0)));
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("sheet.pdf"));
    int pages = 0;
    for (auto _ : state) {
        Template t;
        TemplateError error;
        if (!readTemplateFile(
                reporttest::templatePath(QStringLiteral("Chufangqian_q.fr3")), &t, &error)) {
            state.SkipWithError(error.toString().toStdString().c_str());
            return;
        }
        PrepareOptions options;
        options.data = sheet.resolver();
        const PreparedDocument doc = prepareReport(t, options);
        QString failure;
        if (!writePdf(doc, pdf, &failure)) {
            state.SkipWithError(failure.toStdString().c_str());
            return;
        }
        pages = doc.pageCount();
    }
    state.counters["pages"] = pages;
}

void sheetPrepareOnly(benchmark::State& state)
{
    const auto sheet = reporttest::makeSampleSheet(static_cast<int>(state.range(0)));
    Template t;
    TemplateError error;
    readTemplateFile(reporttest::templatePath(QStringLiteral("Chufangqian_q.fr3")), &t, &error);
    PrepareOptions options;
    options.data = sheet.resolver();
    for (auto _ : state)
        benchmark::DoNotOptimize(prepareReport(t, options));
}

} // namespace

BENCHMARK(sheetToPdf)->Arg(3)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(sheetPrepareOnly)->Arg(3)->Arg(200)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
