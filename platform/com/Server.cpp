#include "platform/com/Server.h"

#include "platform/com/Registry.h"

#include <QFileInfo>

#include <dlfcn.h>

namespace platform::com {

namespace {

    // The OLE Automation marshaller, which serves every dual interface described by a type library.
    constexpr CLSID automationMarshaller = Guid::parse("{00020424-0000-0000-C000-000000000046}");

    QString text(const char16_t* s) { return s ? QString::fromUtf16(s) : QString(); }

    QString versionText(std::uint16_t major, std::uint16_t minor)
    {
        return QStringLiteral("%1.%2").arg(major).arg(minor);
    }

    QString typeLibKey(const TypeLibData& d)
    {
        return QStringLiteral("TypeLib\\%1\\%2")
            .arg(d.libid.toString(), versionText(d.majorVersion, d.minorVersion));
    }

    QString sysKindName(SysKind k)
    {
        return k == SYS_WIN32 ? QStringLiteral("win32") : QStringLiteral("win64");
    }

}

ComServer::ComServer(const TypeLibData& typeLib)
    : m_typeLib(TypeLib::create(typeLib))
{
}

QString ComServer::libraryName() const { return text(m_typeLib->data().name); }

QString ComServer::libraryPath()
{
    Dl_info info {};
    if (dladdr(reinterpret_cast<void*>(&ComServer::libraryPath), &info) == 0 || !info.dli_fname)
        return {};
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteFilePath();
}

HRESULT ComServer::getClassObject(const CLSID& clsid, const IID& riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    for (AutoObjectFactory* f : m_factories)
        if (f->clsid() == clsid)
            return f->QueryInterface(riid, ppv);
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT ComServer::registerServer()
{
    const QString path = libraryPath();
    if (path.isEmpty())
        return E_FAIL;
    const TypeLibData& d = m_typeLib->data();
    const bool ok = Registry::update([&](RegistryTree& reg) {
        const QString lib = typeLibKey(d);
        reg.setDefault(lib, text(d.helpString));
        reg.setDefault(lib
                + QStringLiteral("\\%1\\%2")
                      .arg(QString::number(d.lcid, 16), sysKindName(d.syskind)),
            path);
        reg.setDefault(lib + QStringLiteral("\\FLAGS"), QString::number(d.flags));
        reg.setDefault(lib + QStringLiteral("\\HELPDIR"), QFileInfo(path).absolutePath());
        for (const TypeAttr& t : d.types) {
            if (t.typekind != TKIND_INTERFACE && t.typekind != TKIND_DISPATCH)
                continue;
            if ((t.flags & (TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION)) == 0)
                continue;
            const QString key = QStringLiteral("Interface\\%1").arg(t.guid.toString());
            reg.setDefault(key, text(t.name));
            reg.setDefault(
                key + QStringLiteral("\\ProxyStubClsid32"), automationMarshaller.toString());
            reg.setDefault(key + QStringLiteral("\\TypeLib"), d.libid.toString());
            reg.setValue(key + QStringLiteral("\\TypeLib"), QStringLiteral("Version"),
                versionText(d.majorVersion, d.minorVersion));
        }
        for (const AutoObjectFactory* f : m_factories) {
            const QString cls = QStringLiteral("CLSID\\%1").arg(f->clsid().toString());
            reg.setDefault(cls, f->description());
            reg.setDefault(cls + QStringLiteral("\\InprocServer32"), path);
            reg.setValue(cls + QStringLiteral("\\InprocServer32"), QStringLiteral("ThreadingModel"),
                f->threadingModelName());
            reg.setDefault(f->progId(), f->description());
            reg.setDefault(f->progId() + QStringLiteral("\\Clsid"), f->clsid().toString());
            reg.setDefault(cls + QStringLiteral("\\ProgID"), f->progId());
            reg.setDefault(
                cls + QStringLiteral("\\Version"), versionText(d.majorVersion, d.minorVersion));
            reg.setDefault(cls + QStringLiteral("\\TypeLib"), d.libid.toString());
        }
    });
    return ok ? S_OK : E_FAIL;
}

HRESULT ComServer::unregisterServer()
{
    const TypeLibData& d = m_typeLib->data();
    const bool ok = Registry::update([&](RegistryTree& reg) {
        reg.removeKey(typeLibKey(d));
        const QString libRoot = QStringLiteral("TypeLib\\%1").arg(d.libid.toString());
        if (!reg.hasKey(libRoot))
            reg.removeKey(libRoot);
        for (const TypeAttr& t : d.types)
            if (t.typekind == TKIND_INTERFACE || t.typekind == TKIND_DISPATCH)
                reg.removeKey(QStringLiteral("Interface\\%1").arg(t.guid.toString()));
        for (const AutoObjectFactory* f : m_factories) {
            const QString cls = QStringLiteral("CLSID\\%1").arg(f->clsid().toString());
            for (const char* sub : { "TypeLib", "Version", "ProgID" })
                reg.removeKey(cls + u'\\' + QLatin1String(sub));
            reg.removeKey(f->progId() + QStringLiteral("\\Clsid"));
            reg.removeKey(f->progId());
            reg.removeKey(cls + QStringLiteral("\\InprocServer32"));
            reg.removeKey(cls);
        }
    });
    return ok ? S_OK : E_FAIL;
}

AutoObjectFactory::AutoObjectFactory(ComServer& server, const CLSID& clsid, Creator creator,
    Instancing instancing, ThreadingModel threading)
    : m_server(server)
    , m_clsid(clsid)
    , m_creator(std::move(creator))
    , m_instancing(instancing)
    , m_threading(threading)
{
    for (const TypeAttr& t : server.typeLib().data().types)
        if (t.typekind == TKIND_COCLASS && t.guid == clsid)
            m_class = &t;
    server.addFactory(*this);
}

HRESULT AutoObjectFactory::QueryInterface(const IID& riid, void** ppv)
{
    return queryInterface(riid, ppv, { { IUnknown::iid, this }, { IClassFactory::iid, this } });
}

HRESULT AutoObjectFactory::CreateInstance(IUnknown* pUnkOuter, const IID& riid, void** ppvObject)
{
    if (!ppvObject)
        return E_POINTER;
    *ppvObject = nullptr;
    if (pUnkOuter)
        return CLASS_E_NOAGGREGATION;
    if (!defaultInterface())
        return E_UNEXPECTED;
    IUnknown* object = nullptr;
    try {
        object = m_creator(*this);
    } catch (const std::exception&) {
        return E_OUTOFMEMORY;
    }
    if (!object)
        return E_OUTOFMEMORY;
    const HRESULT hr = object->QueryInterface(riid, ppvObject);
    object->Release();
    return hr;
}

HRESULT AutoObjectFactory::LockServer(bool fLock)
{
    m_server.lockServer(fLock);
    return S_OK;
}

QString AutoObjectFactory::className() const { return m_class ? text(m_class->name) : QString(); }

QString AutoObjectFactory::description() const
{
    return m_class ? text(m_class->helpString) : QString();
}

QString AutoObjectFactory::progId() const { return m_server.libraryName() + u'.' + className(); }

QString AutoObjectFactory::threadingModelName() const
{
    switch (m_threading) {
    case ThreadingModel::Apartment:
        return QStringLiteral("Apartment");
    case ThreadingModel::Free:
        return QStringLiteral("Free");
    case ThreadingModel::Both:
        return QStringLiteral("Both");
    case ThreadingModel::Single:
        break;
    }
    return {};
}

TypeInfo* AutoObjectFactory::defaultInterface() const
{
    if (!m_class || !m_class->defaultInterface)
        return nullptr;
    return m_server.typeLib().typeInfo(*m_class->defaultInterface);
}

}
