#include "ClinicDatabase.h"

#include "app/core/frmXNHry.h"
#include "app/core/frmYpgl.h"
#include "app/core/modMain.h"
#include "platform/grid/FlexGrid.h"
#include "platform/printer/GridPrinter.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QVariant>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

using Clock = std::chrono::steady_clock;

QString g_folder;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The least the engine itself does for a list: open the keyed file, run the statement with its
// texts bound, read every column of every row into memory, close.
std::size_t rawList(const QString& sql, const QStringList& params = {})
{
    sqlite3* db = nullptr;
    const QByteArray file = QFile::encodeName(g_folder + u"/data/data.edb"_s);
    sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    const QByteArray key = "PRAGMA key = \"x'" + benchdata::clinicKey(g_folder).toLatin1() + "'\";";
    sqlite3_exec(db, key.constData(), nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &st, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    std::vector<QByteArray> bound;
    for (const QString& p : params) {
        bound.push_back(p.toUtf8());
        sqlite3_bind_text(st, int(bound.size()), bound.back().constData(), int(bound.back().size()),
            SQLITE_STATIC);
    }
    std::vector<std::vector<QVariant>> rows;
    const int cols = sqlite3_column_count(st);
    while (sqlite3_step(st) == SQLITE_ROW) {
        std::vector<QVariant> row(static_cast<std::size_t>(cols));
        for (int c = 0; c < cols; ++c) {
            switch (sqlite3_column_type(st, c)) {
            case SQLITE_INTEGER:
                row[std::size_t(c)] = qint64(sqlite3_column_int64(st, c));
                break;
            case SQLITE_FLOAT:
                row[std::size_t(c)] = sqlite3_column_double(st, c);
                break;
            case SQLITE_TEXT:
                row[std::size_t(c)] = QString::fromUtf8(
                    reinterpret_cast<const char*>(sqlite3_column_text(st, c)), sqlite3_column_bytes(st, c));
                break;
            default:
                break;
            }
        }
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    benchmark::DoNotOptimize(rows.data());
    return rows.size();
}

// Times the window's operation and, after each, the raw engine doing the same statements, so that
// the floor is measured in the same run under the same conditions.
template <typename Op, typename Raw> void againstRaw(benchmark::State& state, Op op, Raw raw)
{
    // Once untimed: the window's first filling lays out fonts and loads code the others find ready.
    op();
    raw();
    double opTime = 0;
    double rawTime = 0;
    std::size_t rows = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        op();
        opTime += seconds(Clock::now() - start);
        state.PauseTiming();
        start = Clock::now();
        rows = raw();
        rawTime += seconds(Clock::now() - start);
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["rows"] = double(rows);
    state.counters["window_ms"] = opTime / n * 1e3;
    state.counters["raw_ms"] = rawTime / n * 1e3;
    state.counters["x_raw"] = opTime / rawTime;
}

const QString kDrugColumns = u"编号,学名,助记符,类别,规格,单位,售价,进价,产地,拆包量,报销"_s;
const QString kPersonColumns = u"编号,姓名,性别,年龄,出生日期,医疗证号,身份证号,助记符,村组,联系方式"_s;

frmYpgl& catalogue()
{
    static frmYpgl* w = [] {
        auto* window = new frmYpgl;
        window->load();
        return window;
    }();
    return *w;
}

frmXNHry& register_()
{
    static frmXNHry* w = [] {
        auto* window = new frmXNHry;
        window->load();
        return window;
    }();
    return *w;
}

// Typing the second character of a mnemonic: the text changes each time, the rows do not.
template <typename W> void typeSearch(W& window, bool& upper, const QString& text)
{
    upper = !upper;
    window.template findChild<QLineEdit*>(u"txtCzxx"_s)->setText(upper ? text.toUpper() : text.toLower());
}

template <typename W> void clickGroup(W& window, int row)
{
    auto* list = window.template findChild<QListWidget*>(u"lstLb"_s);
    window.lstLb_Click(list->item(row));
}

void BM_CatalogueQuickSearch(benchmark::State& state)
{
    bool upper = false;
    againstRaw(state, [&] { typeSearch(catalogue(), upper, u"AM"_s); },
        [] {
            return rawList(u"select "_s + kDrugColumns
                    + u" from PJ_Spxx where 学名 like ? escape '\\' or 助记符 like ? escape '\\' order by 编号"_s,
                { u"%AM%"_s, u"%AM%"_s });
        });
}
BENCHMARK(BM_CatalogueQuickSearch)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_CatalogueCategoryClick(benchmark::State& state)
{
    againstRaw(state, [] { clickGroup(catalogue(), 0); },
        [] {
            return rawList(u"select "_s + kDrugColumns + u" from PJ_Spxx where 类别=? order by 编号"_s,
                { u"西药"_s });
        });
}
BENCHMARK(BM_CatalogueCategoryClick)->Unit(benchmark::kMillisecond)->Iterations(30);

// The whole catalogue and its categories, as after an import.
void BM_CatalogueWholeList(benchmark::State& state)
{
    againstRaw(state, [] { catalogue().导入刷新(); },
        [] {
            rawList(u"select 名称 from PJ_Zaxiang where 类别=?"_s, { u"1"_s });
            return rawList(u"select "_s + kDrugColumns + u" from PJ_Spxx order by 编号"_s);
        });
}
BENCHMARK(BM_CatalogueWholeList)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_RegisterQuickSearch(benchmark::State& state)
{
    bool upper = false;
    againstRaw(state, [&] { typeSearch(register_(), upper, u"ZJ"_s); },
        [] {
            return rawList(u"select "_s + kPersonColumns
                    + u" from PJ_Chry where 姓名 like ? escape '\\' or 助记符 like ? escape '\\' or "
                      u"医疗证号 like ? escape '\\' order by 编号"_s,
                { u"%ZJ%"_s, u"%ZJ%"_s, u"%ZJ%"_s });
        });
}
BENCHMARK(BM_RegisterQuickSearch)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_RegisterVillageClick(benchmark::State& state)
{
    const QString village
        = register_().findChild<QListWidget*>(u"lstLb"_s)->item(0)->text();
    againstRaw(state, [] { clickGroup(register_(), 0); },
        [&] {
            return rawList(u"select "_s + kPersonColumns + u" from PJ_Chry where 村组=? order by 编号"_s,
                { village });
        });
}
BENCHMARK(BM_RegisterVillageClick)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_RegisterWholeList(benchmark::State& state)
{
    againstRaw(state, [] { register_().刷新列表(); },
        [] { return rawList(u"select "_s + kPersonColumns + u" from PJ_Chry order by 编号"_s); });
}
BENCHMARK(BM_RegisterWholeList)->Unit(benchmark::kMillisecond)->Iterations(5);

// The printed document of a list of 10,000 persons against one of 20,000: the cost should grow
// with the rows and no faster.
void BM_PrintLayoutGrowth(benchmark::State& state)
{
    auto bound = [](int rows) {
        auto grid = std::make_unique<platform::grid::FlexGrid>();
        kit::BoundList list(grid.get(), { u"0"_s, u"合疗人员"_s, 0 });
        list.fill(u"select top %1 "_s.arg(rows) + kPersonColumns + u" from PJ_Chry order by 编号"_s);
        return grid;
    };
    const auto small = bound(10000);
    const auto large = bound(20000);
    const platform::printer::ListPage page { u"村卫生室合疗人员列表"_s, false, QString(), QDate(2024, 3, 5) };
    double smallTime = 0;
    double largeTime = 0;
    int smallPages = 0;
    int largePages = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        smallPages = platform::printer::layOutList(*small, page).pageCount();
        smallTime += seconds(Clock::now() - start);
        start = Clock::now();
        largePages = platform::printer::layOutList(*large, page).pageCount();
        largeTime += seconds(Clock::now() - start);
    }
    const double n = double(state.iterations());
    state.counters["pages_10k"] = smallPages;
    state.counters["pages_20k"] = largePages;
    state.counters["ms_10k"] = smallTime / n * 1e3;
    state.counters["ms_20k"] = largeTime / n * 1e3;
    state.counters["x_growth"] = largeTime / smallTime;
}
BENCHMARK(BM_PrintLayoutGrowth)->Unit(benchmark::kMillisecond)->Iterations(10);

}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setFont(QFont(u"Noto Sans CJK SC"_s));
    const auto start = Clock::now();
    g_folder = benchdata::clinicFolder();
    std::printf("clinic database ready in %.1f s: %s\n", seconds(Clock::now() - start),
        qPrintable(g_folder));
    benchdata::useClinic(g_folder);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    modMain::CloseRs(modMain::gRs);
    modMain::gConn.reset();
    return 0;
}
