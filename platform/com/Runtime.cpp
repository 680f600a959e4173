#include "platform/com/Runtime.h"

#include "platform/com/ErrorInfo.h"
#include "platform/com/FileTrust.h"
#include "platform/com/Registry.h"

#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

#include <map>
#include <mutex>

namespace platform::com {

namespace {

    const QString runtimeSource = QStringLiteral("platform.com");

    HRESULT failWith(HRESULT hr, const QString& detail = {})
    {
        QString description = systemMessage(hr);
        if (!detail.isEmpty())
            description += (description.isEmpty() ? QString() : QStringLiteral(" ")) + detail;
        setErrorInfo(IUnknown::iid, runtimeSource, description);
        return hr;
    }

    struct LoadedLibrary {
        void* handle = nullptr;
    };

    std::mutex g_librariesMutex;
    std::map<QString, LoadedLibrary>& libraries()
    {
        static std::map<QString, LoadedLibrary> loaded;
        return loaded;
    }

    // Loads a server library once per process and keeps it until CoFreeUnusedLibraries.
    HRESULT loadLibrary(const QString& path, void*& handle)
    {
        const QString key = QFileInfo(path).absoluteFilePath();
        std::lock_guard lock(g_librariesMutex);
        auto found = libraries().find(key);
        if (found != libraries().end()) {
            handle = found->second.handle;
            return S_OK;
        }
        if (!QFileInfo::exists(key))
            return failWith(ERROR_MOD_NOT_FOUND_HR, key);
        // A library runs with all the rights of the program: one that another user could have put
        // there is not loaded.
        const QString untrusted = untrustedPathReason(key);
        if (!untrusted.isEmpty())
            return failWith(
                E_ACCESSDENIED, QStringLiteral("服务器库不可信（%1）：%2").arg(key, untrusted));
        handle = dlopen(QFile::encodeName(QFileInfo(key).canonicalFilePath()).constData(),
            RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return failWith(CO_E_ERRORINDLL, QString::fromLocal8Bit(dlerror()));
        libraries()[key] = LoadedLibrary { handle };
        return S_OK;
    }

    template <class Fn> HRESULT symbol(void* handle, const char* name, Fn& fn)
    {
        void* p = dlsym(handle, name);
        if (!p)
            return failWith(ERROR_PROC_NOT_FOUND_HR, QString::fromLatin1(name));
        fn = reinterpret_cast<Fn>(p);
        return S_OK;
    }

    // The registration store, or the failure that refuses it.
    HRESULT loadStore(std::optional<RegistryTree>& tree)
    {
        HRESULT hr = S_OK;
        QString why;
        tree = Registry::load(&hr, &why);
        return tree ? S_OK : failWith(hr, why);
    }
}

HRESULT CLSIDFromProgID(const QString& progId, CLSID& clsid)
{
    std::optional<RegistryTree> tree;
    if (const HRESULT hr = loadStore(tree); FAILED(hr))
        return hr;
    const std::optional<QString> text = tree->value(progId + QStringLiteral("\\Clsid"));
    const std::optional<Guid> g = text ? Guid::fromString(*text) : std::nullopt;
    if (progId.isEmpty() || !g)
        return failWith(CO_E_CLASSSTRING, progId);
    clsid = *g;
    return S_OK;
}

HRESULT CoGetClassObject(const CLSID& clsid, const IID& riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    std::optional<RegistryTree> tree;
    if (const HRESULT hr = loadStore(tree); FAILED(hr))
        return hr;
    const std::optional<QString> path
        = tree->value(QStringLiteral("CLSID\\%1\\InprocServer32").arg(clsid.toString()));
    if (!path || path->isEmpty())
        return failWith(REGDB_E_CLASSNOTREG, clsid.toString());
    // Never resolved against the current folder, which is wherever the program was started.
    if (!QFileInfo(*path).isAbsolute())
        return failWith(
            REGDB_E_INVALIDVALUE, QStringLiteral("服务器库的路径不是完整路径：%1").arg(*path));
    void* handle = nullptr;
    HRESULT hr = loadLibrary(*path, handle);
    if (FAILED(hr))
        return hr;
    DllGetClassObjectFn getClassObject = nullptr;
    hr = symbol(handle, "DllGetClassObject", getClassObject);
    if (FAILED(hr))
        return hr;
    hr = getClassObject(clsid, riid, ppv);
    if (FAILED(hr))
        return failWith(hr);
    return hr;
}

HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, const IID& riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    ComPtr<IClassFactory> factory;
    HRESULT hr = CoGetClassObject(clsid, IClassFactory::iid, factory.putVoid());
    if (FAILED(hr))
        return hr;
    hr = factory->CreateInstance(outer, riid, ppv);
    if (FAILED(hr))
        return failWith(hr);
    return hr;
}

HRESULT CreateObject(const QString& progId, ComPtr<IDispatch>& object)
{
    CLSID clsid;
    HRESULT hr = CLSIDFromProgID(progId, clsid);
    if (FAILED(hr))
        return hr;
    return CoCreateInstance(clsid, nullptr, IDispatch::iid, object.putVoid());
}

HRESULT CreateObjectWithOwnServer(
    const QString& progId, const QString& ownLibrary, ComPtr<IDispatch>& object)
{
    const HRESULT first = CreateObject(progId, object);
    if (first != ERROR_MOD_NOT_FOUND_HR || ownLibrary.isEmpty() || !QFileInfo::exists(ownLibrary))
        return first;
    ExcepInfo why;
    fillExcepInfo(first, why);
    if (SUCCEEDED(registerServer(ownLibrary, false)))
        return CreateObject(progId, object);
    setErrorInfo(IUnknown::iid, runtimeSource, why.bstrDescription);
    return first;
}

void CoFreeUnusedLibraries()
{
    std::lock_guard lock(g_librariesMutex);
    for (auto it = libraries().begin(); it != libraries().end();) {
        auto canUnload
            = reinterpret_cast<DllCanUnloadNowFn>(dlsym(it->second.handle, "DllCanUnloadNow"));
        if (canUnload && canUnload() == S_OK) {
            dlclose(it->second.handle);
            it = libraries().erase(it);
        } else {
            ++it;
        }
    }
}

HRESULT registerServer(const QString& libraryPath, bool unregister)
{
    void* handle = nullptr;
    HRESULT hr = loadLibrary(libraryPath, handle);
    if (FAILED(hr))
        return hr;
    DllRegisterServerFn fn = nullptr;
    hr = symbol(handle, unregister ? "DllUnregisterServer" : "DllRegisterServer", fn);
    if (FAILED(hr))
        return hr;
    return fn();
}

HRESULT LoadTypeLib(const QString& libraryPath, ComPtr<TypeLib>& lib)
{
    void* handle = nullptr;
    HRESULT hr = loadLibrary(libraryPath, handle);
    if (FAILED(hr))
        return hr;
    const auto* data = static_cast<const TypeLibData*>(dlsym(handle, typeLibrarySymbol));
    if (!data)
        return failWith(TYPE_E_CANTLOADLIBRARY, libraryPath);
    lib = TypeLib::create(*data);
    return S_OK;
}

CallResult callByName(
    IDispatch* object, const QString& name, std::vector<Variant> args, std::uint16_t flags)
{
    CallResult r;
    if (!object) {
        r.hr = E_POINTER;
        return r;
    }
    DISPID id = DISPID_UNKNOWN;
    r.hr = object->GetIDsOfNames(IID {}, &name, 1, 0, &id);
    if (FAILED(r.hr))
        return r;
    std::vector<Variant> reversed(args.rbegin(), args.rend());
    DispParams params { reversed.data(), nullptr, static_cast<std::uint32_t>(reversed.size()), 0 };
    r.hr = object->Invoke(id, IID {}, 0, flags, &params, &r.value, &r.excep, &r.argErr);
    return r;
}

}
