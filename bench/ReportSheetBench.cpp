// Prescription sheet: load, prepare and write to PDF, for a usual visit (3 lines) and a long one
// (200 lines, many pages), against the floor: the same prepared primitives drawn straight with
// QPdfWriter, each text in one drawText call. Both write a file; its size is reported beside the
// time. The ratios printed at the end are of processor time, within the same run.
// Run from the build folder: bench/bench_report_sheet
#include "bench/RatioRun.h"
#include "platform/report/model/TemplateReader.h"
#include "platform/report/prepare/Preparer.h"
#include "platform/report/prepare/TextLayout.h"
#include "platform/report/render/Output.h"

#include "SampleSheet.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

using namespace platform::report;

namespace {

// The sheet's template, read as a print reads it; a failure ends the benchmark with its message.
bool readSheetTemplate(Template& t, benchmark::State& state)
{
    TemplateError error;
    if (readTemplateFile(reporttest::templatePath(QStringLiteral("Chufangqian_q.fr3")), &t, &error))
        return true;
    state.SkipWithError(error.toString().toStdString().c_str());
    return false;
}

void sheetToPdf(benchmark::State& state)
{
    const auto sheet = reporttest::makeSampleSheet(static_cast<int>(state.range(0)));
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("sheet.pdf"));
    int pages = 0;
    for (auto _ : state) {
        Template t;
        if (!readSheetTemplate(t, state))
            return;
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
    state.counters["bytes"] = double(QFileInfo(pdf).size());
}

// The floor: the prepared pages drawn with QPdfWriter as plainly as Qt allows, at the same
// resolution, with the same fonts and pens.
void drawPrimitives(const PreparedDocument& doc, const QString& path)
{
    QPdfWriter writer(path);
    writer.setResolution(600);
    writer.setCreator(QStringLiteral("Vexaprint"));
    const auto layoutOf = [](const PreparedPage& page) {
        const QSizeF mm(page.size.width() / kUnitsPerMm, page.size.height() / kUnitsPerMm);
        const QPageSize size(
            QSizeF(std::min(mm.width(), mm.height()), std::max(mm.width(), mm.height())),
            QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
        return QPageLayout(size,
            mm.width() > mm.height() ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(),
            QPageLayout::Millimeter);
    };
    writer.setPageLayout(layoutOf(doc.pages.front()));
    QPainter painter(&writer);
    const double scale = writer.logicalDpiX() / kUnitsPerInch;
    bool first = true;
    for (const PreparedPage& page : doc.pages) {
        if (!first)
            writer.newPage();
        first = false;
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.scale(scale, scale);
        for (const Primitive& primitive : page.primitives) {
            if (const auto* text = std::get_if<TextPrimitive>(&primitive)) {
                painter.setFont(fontFor(text->style.font));
                painter.setPen(text->style.font.color);
                painter.drawText(text->rect, Qt::TextWordWrap, text->text);
            } else if (const auto* line = std::get_if<LinePrimitive>(&primitive)) {
                painter.setPen(QPen(line->pen.color, line->pen.width));
                painter.drawLine(line->from, line->to);
            } else if (const auto* rect = std::get_if<RectPrimitive>(&primitive)) {
                painter.setPen(rect->outlined ? QPen(rect->pen.color, rect->pen.width) : Qt::NoPen);
                painter.setBrush(rect->fill.isValid() ? QBrush(rect->fill) : QBrush());
                painter.drawRect(rect->rect);
                painter.setBrush(QBrush());
            } else if (const auto* image = std::get_if<ImagePrimitive>(&primitive)) {
                painter.drawImage(image->rect, image->image);
            }
        }
        painter.restore();
    }
}

void sheetFloor(benchmark::State& state)
{
    const auto sheet = reporttest::makeSampleSheet(static_cast<int>(state.range(0)));
    Template t;
    if (!readSheetTemplate(t, state))
        return;
    PrepareOptions options;
    options.data = sheet.resolver();
    const PreparedDocument doc = prepareReport(t, options);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("floor.pdf"));
    for (auto _ : state)
        drawPrimitives(doc, pdf);
    state.counters["pages"] = doc.pageCount();
    state.counters["bytes"] = double(QFileInfo(pdf).size());
}

// The sheet against its floor, by processor time and file size; the medians with repetitions.
class RatioReporter : public bench::RatioReporter {
public:
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\n%-10s %12s %12s %12s %8s\n", "lines", "cpu", "wall", "file", "goal");
        for (const char* lines : { "3", "200" }) {
            const Figures sheet = figures(std::string("sheetToPdf/") + lines);
            const Figures floor = figures(std::string("sheetFloor/") + lines);
            std::printf("%-10s %11.2fx %11.2fx %11.2fx %7.1fx\n", lines,
                ratio(sheet.cpu, floor.cpu), ratio(sheet.wall, floor.wall),
                ratio(sheet.counter("bytes"), floor.counter("bytes")), 1.2);
        }
    }
};

void sheetPrepareOnly(benchmark::State& state)
{
    const auto sheet = reporttest::makeSampleSheet(static_cast<int>(state.range(0)));
    Template t;
    if (!readSheetTemplate(t, state))
        return;
    PrepareOptions options;
    options.data = sheet.resolver();
    for (auto _ : state)
        benchmark::DoNotOptimize(prepareReport(t, options));
}

} // namespace

BENCHMARK(sheetToPdf)->Arg(3)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(sheetFloor)->Arg(3)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(sheetPrepareOnly)->Arg(3)->Arg(200)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
