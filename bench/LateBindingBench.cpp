// One late-bound call by name (GetIDsOfNames + Invoke of MClearAll, as the printing driver makes
// it) against the direct call of the same method through the interface; and 20,000 report
// variables stored by MAddV against the least that storing them asks.
#include "platform/com/Runtime.h"
#include "reportserver/UFrmMain.h"
#include "reportserver/UVexa_Fr.h"

#include <QApplication>
#include <QHash>
#include <QStringList>

#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

using namespace platform::com;

namespace {

ComPtr<IDispatch> reportObject()
{
    ComPtr<IDispatch> object;
    vexaprint::vexaFrFactory().CreateInstance(nullptr, IDispatch::iid, object.putVoid());
    static_cast<IVexa_Fr*>(object.get())->MCreate(0);
    return object;
}

void BM_LateBoundMClearAll(benchmark::State& state)
{
    ComPtr<IDispatch> object = reportObject();
    const QString name = QStringLiteral("MClearAll");
    for (auto _ : state) {
        DISPID id = 0;
        object->GetIDsOfNames(IID {}, &name, 1, 0, &id);
        DispParams params;
        Variant result;
        ExcepInfo excep;
        std::uint32_t argErr = 0;
        benchmark::DoNotOptimize(
            object->Invoke(id, IID {}, 0, DISPATCH_METHOD, &params, &result, &excep, &argErr));
    }
    static_cast<IVexa_Fr*>(object.get())->MClose();
}
BENCHMARK(BM_LateBoundMClearAll);

void BM_DirectMClearAll(benchmark::State& state)
{
    ComPtr<IDispatch> object = reportObject();
    IVexa_Fr* report = static_cast<IVexa_Fr*>(object.get());
    for (auto _ : state)
        benchmark::DoNotOptimize(report->MClearAll());
    report->MClose();
}
BENCHMARK(BM_DirectMClearAll);

std::vector<std::pair<Variant, Variant>> variables(std::int64_t count)
{
    std::vector<std::pair<Variant, Variant>> out;
    for (std::int64_t i = 0; i < count; ++i)
        out.emplace_back(
            Variant(QStringLiteral("Var%1").arg(i)), Variant(QStringLiteral("值%1").arg(i)));
    return out;
}

// Distinct names on a new window each time, so that every call adds a variable.
void BM_MAddV(benchmark::State& state)
{
    const auto vars = variables(state.range(0));
    ComPtr<IDispatch> object = reportObject();
    IVexa_Fr* report = static_cast<IVexa_Fr*>(object.get());
    for (auto _ : state) {
        state.PauseTiming();
        report->MCreate(0);
        state.ResumeTiming();
        for (const auto& [name, value] : vars)
            benchmark::DoNotOptimize(report->MAddV(name, value));
    }
    report->MClose();
}
BENCHMARK(BM_MAddV)->Arg(20000)->Unit(benchmark::kMillisecond);

// The floor: each name and value read as text, the name with a to z in capitals looked up in and
// added to a hash, and both appended to their lists.
void BM_MAddVFloor(benchmark::State& state)
{
    const auto vars = variables(state.range(0));
    for (auto _ : state) {
        QStringList names;
        QStringList values;
        QHash<QString, int> index;
        for (const auto& [name, value] : vars) {
            QString n;
            QString v;
            name.toText(n);
            value.toText(v);
            QString key = n;
            for (QChar& c : key)
                if (c >= u'a' && c <= u'z')
                    c = QChar(c.unicode() - u'a' + u'A');
            if (!index.contains(key)) {
                index.insert(key, static_cast<int>(names.size()));
                names << n;
                values << v;
            }
        }
        benchmark::DoNotOptimize(names.size() + values.size() + index.size());
    }
}
BENCHMARK(BM_MAddVFloor)->Arg(20000)->Unit(benchmark::kMillisecond);

}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
