// Registers or unregisters an in-process server library in the registration store by calling its
// DllRegisterServer or DllUnregisterServer, as regsvr32 does on Windows.
#include "platform/com/ErrorInfo.h"
#include "platform/com/Registry.h"
#include "platform/com/Runtime.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

using namespace platform::com;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool unregister
        = args.removeAll(QStringLiteral("-u")) + args.removeAll(QStringLiteral("/u")) > 0;
    const bool silent
        = args.removeAll(QStringLiteral("-s")) + args.removeAll(QStringLiteral("/s")) > 0;
    if (args.size() != 1 || args.front().startsWith(u'-')) {
        std::fprintf(stderr,
            "usage: vexa-regsvr [-u] [-s] LIBRARY\n"
            "  -u  unregister instead of register\n"
            "  -s  print nothing on success\n"
            "The store is %s (PELLORA_COM_REGISTRY overrides it).\n",
            qPrintable(Registry::storePath()));
        return 2;
    }
    const QString library = args.front();
    const HRESULT hr = registerServer(library, unregister);
    if (FAILED(hr)) {
        ExcepInfo info;
        fillExcepInfo(hr, info);
        std::fprintf(stderr, "%s %s: %s (%s)\n",
            unregister ? "DllUnregisterServer" : "DllRegisterServer", qPrintable(library),
            qPrintable(info.bstrDescription), qPrintable(hresultText(hr)));
        return 1;
    }
    if (!silent)
        std::printf("%s %s: ok (%s)\n", unregister ? "DllUnregisterServer" : "DllRegisterServer",
            qPrintable(library), qPrintable(Registry::storePath()));
    return 0;
}
