// Reading workbooks whose structures cost the most per byte against a plain workbook of number
// cells of the same size, read in the same iteration: many XFs of the longest format of
// brackets, many such formats, shared strings and texts in CONTINUE records of one character,
// and a mini stream whose chain runs backwards. Processor time; x_plain is the ratio to the plain
// workbook. Run from the build folder: bench/bench_xls_structure
#include "XlsBuild.h"

#include "platform/xls/XlsError.h"
#include "platform/xls/XlsReader.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <ctime>
#include <functional>

using namespace platform::xls;
using xlstest::Body;
using xlstest::Layout;
using xlstest::StreamBuilder;

namespace {

double cpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

QString longestBracketFormat()
{
    QString code;
    while (code.size() + 3 <= MaxFormatLength)
        code += QStringLiteral("[h]");
    return code;
}

QByteArray formatRecord(int index, const QString& code)
{
    return xlstest::record(0x041E, Body().u16(index).u16(int(code.size())).u8(1).utf16(code));
}

// Adds records by `add` until the stream reaches `bytes`.
QByteArray grown(qsizetype bytes, const std::function<void(StreamBuilder&)>& start,
    const std::function<void(StreamBuilder&, int)>& add, Layout layout = Layout::Regular)
{
    StreamBuilder b;
    start(b);
    // Streams are built in steps, each step measured once.
    for (int i = 0; b.stream().size() < bytes; i += 256)
        for (int k = i; k < i + 256; ++k)
            add(b, k);
    return xlstest::compoundFile(b.stream(), layout);
}

QByteArray plain(qsizetype bytes)
{
    return grown(
        bytes, [](StreamBuilder&) {},
        [](StreamBuilder& b, int k) {
            b.cell(0x0203, Body().u16(k / 10).u16(k % 10).u16(15).f64(k * 1.25));
        });
}

QByteArray worst(int kind, qsizetype bytes)
{
    const QString longest = longestBracketFormat();
    switch (kind) {
    case 0: // XFs of the longest format of brackets
        return grown(
            bytes,
            [&](StreamBuilder& b) {
                b.globalRaw(formatRecord(164, longest));
                b.cell(0x0203, Body().u16(0).u16(0).u16(16).f64(0.5));
            },
            [](StreamBuilder& b, int) { b.addXf(164); });
    case 1: // formats of the longest length
        return grown(
            bytes, [](StreamBuilder&) {},
            [&](StreamBuilder& b, int k) {
                b.globalRaw(formatRecord(164 + k % 60000, longest));
                if (k % 16 == 0)
                    b.addXf(164 + k % 60000);
            });
    case 2: { // shared strings of one character, a CONTINUE record for every one
        StreamBuilder b;
        const int strings = int(bytes / 12);
        QByteArray sst
            = xlstest::record(0x00FC, Body().u32(quint32(strings)).u32(quint32(strings)));
        for (int i = 0; i < strings; ++i)
            sst += xlstest::record(0x003C, Body().u16(1).u8(1).u16(0x836F).data());
        b.globalRaw(sst);
        for (int row = 0; row < 100; ++row)
            b.cell(0x00FD, Body().u16(row).u16(0).u16(15).u32(quint32(row)));
        return xlstest::compoundFile(b.stream(), Layout::Regular);
    }
    case 3: { // texts of one character per CONTINUE record
        StreamBuilder b;
        int row = 0;
        while (b.stream().size() < bytes) {
            const int length = 8000;
            QByteArray label
                = xlstest::record(0x0204, Body().u16(row++).u16(0).u16(15).u16(length).u8(1));
            for (int i = 0; i < length; ++i)
                label += xlstest::record(0x003C, Body().u8(1).u16(0x836F).data());
            b.cellRaw(label);
        }
        return xlstest::compoundFile(b.stream(), Layout::Regular);
    }
    default: { // a mini stream as full as it gets, its chain backwards
        StreamBuilder b;
        for (int k = 0; b.stream().size() + 18 < 4096; ++k)
            b.cell(0x0203, Body().u16(k).u16(0).u16(15).f64(k));
        return xlstest::compoundFile(b.stream(), Layout::MiniBackwards);
    }
    }
}

const char* const kKinds[]
    = { "xf_records", "formats", "sst_continue", "text_continue", "mini_backwards" };

// Reads every sheet; the number of cells read, or -1 when the workbook is refused (an answer too,
// whose cost is what is measured; the counter "cells" tells which it was).
qint64 readAll(const QByteArray& file)
{
    try {
        const Workbook book = Workbook::fromBytes(file, QStringLiteral("bench.xls"));
        qint64 cells = 0;
        for (qsizetype i = 0; i < book.sheetNames().size(); ++i) {
            const SheetTable t = book.sheet(i, { .header = false });
            cells += qint64(t.rows.size()) * t.columnNames.size();
        }
        return cells;
    } catch (const XlsError&) {
        return -1;
    }
}

void BM_WorstAgainstPlain(benchmark::State& state)
{
    const int kind = int(state.range(0));
    const QByteArray bad = worst(kind, qsizetype(state.range(1)));
    const QByteArray same = plain(bad.size());
    double worstSeconds = 0;
    double plainSeconds = 0;
    qint64 cells = 0;
    for (auto _ : state) {
        double t = cpuSeconds();
        benchmark::DoNotOptimize(readAll(same));
        plainSeconds += cpuSeconds() - t;
        t = cpuSeconds();
        cells = readAll(bad);
        const double spent = cpuSeconds() - t;
        worstSeconds += spent;
        state.SetIterationTime(spent);
    }
    state.SetLabel(kKinds[kind]);
    state.counters["cells"] = double(cells);
    state.counters["bytes"] = double(bad.size());
    state.counters["plain_bytes"] = double(same.size());
    state.counters["plain_ms"] = plainSeconds / double(state.iterations()) * 1000;
    state.counters["x_plain"] = worstSeconds / plainSeconds;
}

} // namespace

BENCHMARK(BM_WorstAgainstPlain)
    ->ArgsProduct({ { 0, 1, 2, 3, 4 }, { 226 * 1024, 2 * 1024 * 1024 } })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
