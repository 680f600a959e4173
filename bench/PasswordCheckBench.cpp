#include "app/core/EDclass.h"

#include <QCoreApplication>

#include <openssl/evp.h>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

const QString kPassword = u"诊所Pass;1"_s;

const QString& stored()
{
    static const QString text = EDclass::HashPassword(kPassword);
    return text;
}

// The check of the old password in the password change and at the login, accepted.
void BM_CheckPasswordRight(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(EDclass::CheckPassword(kPassword, stored()));
}
BENCHMARK(BM_CheckPasswordRight)->Unit(benchmark::kMillisecond)->Iterations(10);

// The same check refused: it must take no less time than the accepted one.
void BM_CheckPasswordWrong(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(EDclass::CheckPassword(u"诊所Pass;2"_s, stored()));
}
BENCHMARK(BM_CheckPasswordWrong)->Unit(benchmark::kMillisecond)->Iterations(10);

// The floor: the hash alone, with the stored iteration count, and nothing around it.
void BM_Pbkdf2Alone(benchmark::State& state)
{
    const QByteArray password = kPassword.toUtf8();
    const unsigned char salt[16] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 };
    unsigned char out[32];
    for (auto _ : state) {
        PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()), salt, sizeof salt,
            EDclass::kHashIterations, EVP_sha256(), sizeof out, out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_Pbkdf2Alone)->Unit(benchmark::kMillisecond)->Iterations(10);

}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
