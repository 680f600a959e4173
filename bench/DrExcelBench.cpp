#include "TempInstall.h"

#include "app/core/frmDrExcel.h"
#include "app/core/modMain.h"
#include "platform/ui/TestScript.h"
#include "platform/xls/XlsWriter.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>

#include <benchmark/benchmark.h>
#include <freexl.h>
#include <sqlite3.h>

#include <chrono>
#include <ctime>
#include <map>
#include <vector>

using namespace Qt::StringLiterals;
using platform::ado::Statement;
using platform::xls::OutCell;

namespace {

// The columns of a clinic's drug list as a supplier sends it; the sheet's first row names them.
const char* const kColumns[] = { "学名", "类别", "规格", "单位", "售价", "进价", "产地" };
constexpr int kColumnCount = 7;

TempInstall& installation()
{
    static TempInstall inst;
    return inst;
}

OutCell drugCell(int row, int col)
{
    if (row == 0)
        return OutCell::ofText(QString::fromUtf8(kColumns[col]));
    switch (col) {
    case 0:
        return OutCell::ofText(u"阿莫西林胶囊%1"_s.arg(row));
    case 1:
        return OutCell::ofText(u"类别%1"_s.arg(row % 20));
    case 2:
        return row % 7 == 0 ? OutCell {} : OutCell::ofText(u"0.25g×24粒"_s);
    case 3:
        return OutCell::ofText(u"盒"_s);
    case 4:
        return OutCell::ofNumber(10 + row % 97 * 0.37);
    case 5:
        return OutCell::ofNumber(8 + row % 97 * 0.29);
    default:
        return OutCell::ofText(u"华北制药"_s);
    }
}

QString workbook(int drugs)
{
    static std::map<int, QString> written;
    auto& path = written[drugs];
    if (path.isEmpty()) {
        path = QDir(installation().path()).filePath(u"drugs%1.xls"_s.arg(drugs));
        platform::xls::writeWorkbook(path, u"Sheet1"_s, drugs + 1, kColumnCount, drugCell);
    }
    return path;
}

void emptyTables()
{
    modMain::gSql = Statement(u"select 编号 from PJ_Sys"_s);
    modMain::OpenSqlRs();
    modMain::gConn->Execute(Statement(u"delete from PJ_Spxx"_s));
    modMain::gConn->Execute(Statement(u"delete from PJ_Zaxiang"_s));
    modMain::CloseRs(modMain::gRs);
}

long storedDrugs()
{
    modMain::gSql = Statement(u"select count(*) from PJ_Spxx"_s);
    modMain::OpenSqlRs();
    const long n = modMain::gRs->Fields(0).value().toInt64();
    modMain::CloseRs(modMain::gRs);
    return n;
}

// The least the same import needs: freexl reading every cell of the workbook, and the engine itself
// inserting the rows into the same keyed file in one transaction.
double floorSeconds(const QString& path)
{
    const auto start = std::chrono::steady_clock::now();
    const void* xls = nullptr;
    freexl_open(QFile::encodeName(path).constData(), &xls);
    freexl_select_active_worksheet(xls, 0);
    unsigned int rows = 0;
    unsigned short cols = 0;
    freexl_worksheet_dimensions(xls, &rows, &cols);

    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(installation().databaseFile()).constData(), &db,
        SQLITE_OPEN_READWRITE, nullptr);
    const QByteArray key = "PRAGMA key = \"x'" + modMain::gDbPassword.toLatin1() + "'\";";
    sqlite3_exec(db, key.constData(), nullptr, nullptr, nullptr);
    sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
        "insert into PJ_Spxx (学名,类别,规格,单位,售价,进价,产地) values (?,?,?,?,?,?,?)", -1, &st,
        nullptr);
    for (unsigned int r = 1; r < rows; ++r) {
        for (unsigned short c = 0; c < cols; ++c) {
            FreeXL_CellValue v;
            freexl_get_cell_value(xls, r, c, &v);
            if (v.type == FREEXL_CELL_DOUBLE)
                sqlite3_bind_double(st, c + 1, v.value.double_value);
            else if (v.type == FREEXL_CELL_INT)
                sqlite3_bind_int(st, c + 1, v.value.int_value);
            else if (v.type == FREEXL_CELL_TEXT || v.type == FREEXL_CELL_SST_TEXT)
                sqlite3_bind_text(st, c + 1, v.value.text_value, -1, SQLITE_TRANSIENT);
            else
                sqlite3_bind_text(st, c + 1, "00", 2, SQLITE_STATIC);
        }
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    freexl_close(xls);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::map<long, double> importSeconds;

// 导入 of frmDrExcel on a sheet of N drugs with seven bound columns, against the floor measured in
// the same iteration; the window is made, loaded and shown its workbook outside the timing.
// The import window on `path` with every column of the sheet mapped, as a user sets it up; the
// script answers the import's closing message.
void mapEveryColumn(frmDrExcel& dlg, platform::ui::TestScript& script, const QString& path)
{
    dlg.load();
    script.openFile(path).answer(platform::ui::vbOK, u"导入完成！"_s);
    dlg.eButton1_Click();
    for (int c = 0; c < kColumnCount; ++c) {
        dlg.findChild<QComboBox*>(u"Combo1"_s)->setCurrentText(QString::fromUtf8(kColumns[c]));
        dlg.findChild<QLineEdit*>(u"Text1"_s)->setText(QString::number(c + 1));
        dlg.eButton2_Click();
    }
}

void BM_ImportDrugs(benchmark::State& state)
{
    const int drugs = int(state.range(0));
    const QString path = workbook(drugs);
    double floor = 0;
    double import = 0;
    for (auto _ : state) {
        state.PauseTiming();
        emptyTables();
        floor += floorSeconds(path);
        emptyTables();
        frmDrExcel dlg;
        platform::ui::TestScript script;
        mapEveryColumn(dlg, script, path);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        dlg.eButton3_Click();
        import += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        if (storedDrugs() != drugs)
            state.SkipWithError("drugs missing");
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    importSeconds[drugs] = import / n;
    state.counters["floor_ms"] = floor / n * 1000;
    state.counters["x_floor"] = import / floor;
    if (drugs == 20000 && importSeconds.count(10000))
        state.counters["x_10000"] = importSeconds[20000] / importSeconds[10000];
}
BENCHMARK(BM_ImportDrugs)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(5);

// 20,000 drugs of 20,000 categories the dictionary lacks against the same 20,000 drugs of one
// category, in processor time: the dictionary pass adds one item for each new category.
// x_one_category is the ratio.
QString categoriesWorkbook(int drugs, int categories)
{
    static std::map<std::pair<int, int>, QString> written;
    auto& path = written[{ drugs, categories }];
    if (path.isEmpty()) {
        path = QDir(installation().path())
                   .filePath(u"categories%1_%2.xls"_s.arg(drugs).arg(categories));
        platform::xls::writeWorkbook(
            path, u"Sheet1"_s, drugs + 1, kColumnCount, [categories](int row, int col) {
                if (row > 0 && col == 1)
                    return OutCell::ofText(u"类别%1"_s.arg(row % categories));
                return drugCell(row, col);
            });
    }
    return path;
}

std::map<int, double> categorySeconds;

double cpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void BM_ImportCategories(benchmark::State& state)
{
    constexpr int drugs = 20000;
    const int categories = int(state.range(0));
    const QString path = categoriesWorkbook(drugs, categories);
    double import = 0;
    for (auto _ : state) {
        state.PauseTiming();
        emptyTables();
        frmDrExcel dlg;
        platform::ui::TestScript script;
        mapEveryColumn(dlg, script, path);
        state.ResumeTiming();
        const double start = cpuSeconds();
        dlg.eButton3_Click();
        import += cpuSeconds() - start;
        state.PauseTiming();
        if (storedDrugs() != drugs)
            state.SkipWithError("drugs missing");
        state.ResumeTiming();
    }
    categorySeconds[categories] = import / double(state.iterations());
    if (categories > 1 && categorySeconds.count(1))
        state.counters["x_one_category"] = categorySeconds[categories] / categorySeconds[1];
}
BENCHMARK(BM_ImportCategories)->Arg(1)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3);

}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    modMain::gRs.reset();
    modMain::gRs2.reset();
    modMain::gConn.reset();
    modMain::gXlsRs.reset();
    modMain::gXlsConn.reset();
    return 0;
}
