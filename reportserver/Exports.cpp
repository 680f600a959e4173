// The four exports of the Vexaprint library and its version data. Everything else in the library
// stays local to it (exports.map).
#include "reportserver/UVexa_Fr.h"

#include "platform/com/TypeLib.h"

using namespace platform::com;

#define VEXAPRINT_EXPORT extern "C" __attribute__((visibility("default")))

VEXAPRINT_EXPORT const VersionInfo ComVersionInfo{{1, 0, 0, 0}, {1, 0, 0, 0}, u"Vexaprint", u"Vexaprint"};

VEXAPRINT_EXPORT HRESULT DllGetClassObject(const CLSID& rclsid, const IID& riid, void** ppv)
{
    vexaprint::vexaFrFactory();
    return vexaprint::server().getClassObject(rclsid, riid, ppv);
}

VEXAPRINT_EXPORT HRESULT DllCanUnloadNow() { return vexaprint::server().canUnloadNow(); }

VEXAPRINT_EXPORT HRESULT DllRegisterServer()
{
    vexaprint::vexaFrFactory();
    return vexaprint::server().registerServer();
}

VEXAPRINT_EXPORT HRESULT DllUnregisterServer()
{
    vexaprint::vexaFrFactory();
    return vexaprint::server().unregisterServer();
}
