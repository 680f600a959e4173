// The four exports of the Vexaprint library and its version data. Everything else in the library
// stays local to it (exports.map).
#include "reportserver/UVexa_Fr.h"

#include "platform/com/TypeLib.h"

#include <QtGlobal>

#include <exception>

using namespace platform::com;

#define VEXAPRINT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// No exception leaves the library: the caller of an export is not C++ and could not catch it.
template <class Body> HRESULT atBoundary(const char* name, HRESULT onFailure, Body body) noexcept
{
    try {
        return body();
    } catch (const std::exception& e) {
        qWarning("Vexaprint: %s failed: %s", name, e.what());
    } catch (...) {
        qWarning("Vexaprint: %s failed", name);
    }
    return onFailure;
}

}

VEXAPRINT_EXPORT const VersionInfo ComVersionInfo { { 1, 0, 0, 0 }, { 1, 0, 0, 0 }, u"Vexaprint",
    u"Vexaprint" };

VEXAPRINT_EXPORT HRESULT DllGetClassObject(const CLSID& rclsid, const IID& riid, void** ppv)
{
    if (ppv)
        *ppv = nullptr;
    return atBoundary("DllGetClassObject", E_UNEXPECTED, [&] {
        vexaprint::vexaFrFactory();
        return vexaprint::server().getClassObject(rclsid, riid, ppv);
    });
}

// Failing to tell keeps the library loaded.
VEXAPRINT_EXPORT HRESULT DllCanUnloadNow()
{
    return atBoundary(
        "DllCanUnloadNow", S_FALSE, [] { return vexaprint::server().canUnloadNow(); });
}

VEXAPRINT_EXPORT HRESULT DllRegisterServer()
{
    return atBoundary("DllRegisterServer", E_FAIL, [] {
        vexaprint::vexaFrFactory();
        return vexaprint::server().registerServer();
    });
}

VEXAPRINT_EXPORT HRESULT DllUnregisterServer()
{
    return atBoundary("DllUnregisterServer", E_FAIL, [] {
        vexaprint::vexaFrFactory();
        return vexaprint::server().unregisterServer();
    });
}
