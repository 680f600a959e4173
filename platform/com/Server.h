#pragma once

#include "platform/com/ErrorInfo.h"
#include "platform/com/TypeLib.h"
#include "platform/com/Unknown.h"

#include <QString>

#include <atomic>
#include <exception>
#include <functional>
#include <thread>
#include <vector>

// The server side of the runtime: what an in-process server library is built from. One
// ComServer per library (made when the library loads) carries its type library, counts its live
// objects and locks, hands out its class factories and writes and removes its registration.
namespace platform::com {

class AutoObjectFactory;

class ComServer {
public:
    explicit ComServer(const TypeLibData& typeLib);
    ComServer(const ComServer&) = delete;
    ComServer& operator=(const ComServer&) = delete;

    TypeLib& typeLib() const { return *m_typeLib.get(); }
    QString libraryName() const;
    // Full path of the shared library this code is part of.
    static QString libraryPath();

    void objectCreated() { ++m_objects; }
    void objectDestroyed() { --m_objects; }
    void lockServer(bool lock) { lock ? ++m_locks : --m_locks; }
    int objectCount() const { return m_objects; }
    int lockCount() const { return m_locks; }

    void addFactory(AutoObjectFactory& factory) { m_factories.push_back(&factory); }

    // The bodies of the four exports.
    HRESULT getClassObject(const CLSID& clsid, const IID& riid, void** ppv);
    HRESULT canUnloadNow() const { return m_objects == 0 && m_locks == 0 ? S_OK : S_FALSE; }
    HRESULT registerServer();
    HRESULT unregisterServer();

private:
    ComPtr<TypeLib> m_typeLib;
    std::atomic<int> m_objects { 0 };
    std::atomic<int> m_locks { 0 };
    std::vector<AutoObjectFactory*> m_factories;
};

enum class Instancing { SingleInstance, MultiInstance };
enum class ThreadingModel { Single, Apartment, Free, Both };

// The class factory of an automation class. It lives as long as the library; its class name and
// description come from the type library, the programmatic identifier is the library's name,
// a point and the class name.
class AutoObjectFactory final : public IClassFactory {
public:
    // Makes a new object holding one reference, as its IUnknown.
    using Creator = std::function<IUnknown*(AutoObjectFactory&)>;

    AutoObjectFactory(ComServer& server, const CLSID& clsid, Creator creator, Instancing instancing,
        ThreadingModel threading);
    AutoObjectFactory(const AutoObjectFactory&) = delete;
    AutoObjectFactory& operator=(const AutoObjectFactory&) = delete;

    HRESULT QueryInterface(const IID& riid, void** ppv) override;
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT CreateInstance(IUnknown* pUnkOuter, const IID& riid, void** ppvObject) override;
    HRESULT LockServer(bool fLock) override;

    ComServer& server() const { return m_server; }
    const CLSID& clsid() const { return m_clsid; }
    QString className() const;
    QString description() const;
    QString progId() const;
    QString threadingModelName() const;
    Instancing instancing() const { return m_instancing; }
    // Type information of the class's default interface.
    TypeInfo* defaultInterface() const;

private:
    ComServer& m_server;
    CLSID m_clsid;
    Creator m_creator;
    Instancing m_instancing;
    ThreadingModel m_threading;
    const TypeAttr* m_class = nullptr;
};

// Base of an automation object with a dual interface I: IUnknown, IDispatch driven by I's type
// information, and ISupportErrorInfo. The object belongs to the thread that made it; calls from
// any other thread are refused with RPC_E_WRONG_THREAD.
template <class I> class AutoObject : public I, public ISupportErrorInfo {
public:
    HRESULT QueryInterface(const IID& riid, void** ppv) override
    {
        I* self = this;
        return queryInterface(riid, ppv,
            { { IUnknown::iid, self }, { IDispatch::iid, self }, { I::iid, self },
                { ISupportErrorInfo::iid, static_cast<ISupportErrorInfo*>(this) } });
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        const ULONG n = --m_refs;
        if (n == 0)
            delete this; // the destructor is virtual: the class's own object goes
        return n;
    }

    HRESULT GetTypeInfoCount(std::uint32_t* pctinfo) override
    {
        if (!pctinfo)
            return E_POINTER;
        *pctinfo = 1;
        return S_OK;
    }
    HRESULT GetTypeInfo(std::uint32_t iTInfo, LCID, ITypeInfo** ppTInfo) override
    {
        if (!ppTInfo)
            return E_POINTER;
        *ppTInfo = nullptr;
        if (iTInfo != 0)
            return DISP_E_BADINDEX;
        *ppTInfo = m_typeInfo;
        m_typeInfo->AddRef();
        return S_OK;
    }
    HRESULT GetIDsOfNames(const IID& riid, const QString* names, std::uint32_t cNames, LCID,
        DISPID* rgDispId) override
    {
        if (!onOwnThread())
            return RPC_E_WRONG_THREAD;
        if (!riid.isNull())
            return DISP_E_UNKNOWNINTERFACE;
        return m_typeInfo->GetIDsOfNames(names, cNames, rgDispId);
    }
    HRESULT Invoke(DISPID dispIdMember, const IID& riid, LCID, std::uint16_t wFlags,
        DispParams* pDispParams, Variant* pVarResult, ExcepInfo* pExcepInfo,
        std::uint32_t* puArgErr) override
    {
        if (!onOwnThread())
            return RPC_E_WRONG_THREAD;
        if (!riid.isNull())
            return DISP_E_UNKNOWNINTERFACE;
        return m_typeInfo->Invoke(static_cast<I*>(this), dispIdMember, wFlags, pDispParams,
            pVarResult, pExcepInfo, puArgErr);
    }

    HRESULT InterfaceSupportsErrorInfo(const IID& riid) override
    {
        return riid == I::iid || riid == IDispatch::iid ? S_OK : S_FALSE;
    }

protected:
    explicit AutoObject(AutoObjectFactory& factory)
        : m_factory(factory)
        , m_typeInfo(factory.defaultInterface())
        , m_thread(std::this_thread::get_id())
    {
        m_factory.server().objectCreated();
    }
    virtual ~AutoObject() { m_factory.server().objectDestroyed(); }

    bool onOwnThread() const { return std::this_thread::get_id() == m_thread; }
    const AutoObjectFactory& factory() const { return m_factory; }

    // The returned failure style: the error leaves the method as E_UNEXPECTED (or the COM error's
    // own negative code) with error information naming I and the programmatic identifier.
    HRESULT returnFailure(const std::exception& e) const
    {
        HRESULT hr = E_UNEXPECTED;
        QString message = QString::fromStdString(e.what());
        std::uint32_t helpContext = 0;
        if (const auto* c = dynamic_cast<const ComError*>(&e)) {
            message = c->message();
            helpContext = c->helpContext();
            if (c->code() < 0)
                hr = c->code();
        }
        setErrorInfo(I::iid, m_factory.progId(), message, helpContext);
        return hr;
    }

private:
    std::atomic<ULONG> m_refs { 1 };
    AutoObjectFactory& m_factory;
    TypeInfo* m_typeInfo;
    std::thread::id m_thread;
};

}
