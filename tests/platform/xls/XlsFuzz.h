#pragma once

#include "platform/xls/XlsReader.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// Mutations of real workbooks for the reader: the committed fixtures of other spreadsheet
// programs, our writer's output and the byte-built workbook, each in every compound file layout.
namespace xlstest {

struct FuzzSeed {
    QString name;
    QByteArray file;
    QByteArray stream; // its workbook stream without padding
    std::vector<platform::xls::SheetTable> sheets;
};

// Every seed, read once by the reader (a seed it cannot read is a fault of the seeds).
std::vector<FuzzSeed> fuzzSeeds();

// What a case must give. Any: an XlsError or well-formed cells. SameOrRefused: an XlsError, or per
// sheet the seed's cells or an XlsError (truncations). Same: the seed's cells (a layout change,
// bytes after the file's end).
enum class Expect { Any, SameOrRefused, Same };

struct FuzzCase {
    QString description;
    QByteArray file;
    const FuzzSeed* seed = nullptr;
    Expect expect = Expect::Any;
};

// Case number `index` of the run seeded with `runSeed`: the same numbers always give the same case.
FuzzCase makeCase(const std::vector<FuzzSeed>& seeds, quint64 runSeed, qint64 index);

struct FuzzFigures {
    qint64 cases = 0;
    qint64 refused = 0; // XlsError, as a damaged file should give
    qint64 read = 0; // every sheet read
    qint64 slowestMicros = 0;
    qint64 slowestCase = -1;
    QString slowestDescription;
    qint64 hangs = 0; // cases that took over two seconds of processor time
    QStringList faults; // wrong cells, malformed tables, other exceptions
};

// Runs one case; an empty answer means it behaved.
QString checkCase(const FuzzCase& c, FuzzFigures& figures);

// Runs cases [first, first + count); before each, `before` (if set) learns the case number, so a
// crash can be traced to the case that caused it.
FuzzFigures runFuzz(const std::vector<FuzzSeed>& seeds, quint64 runSeed, qint64 first, qint64 count,
    const std::function<void(qint64)>& before = {});

} // namespace xlstest
