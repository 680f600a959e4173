// One late-bound call by name (GetIDsOfNames + Invoke of MClearAll, as the printing driver makes
// it) against the direct call of the same method through the interface.
#include "platform/com/Runtime.h"
#include "reportserver/UFrmMain.h"
#include "reportserver/UVexa_Fr.h"

#include <QApplication>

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
