#pragma once

#include "platform/com/Guid.h"
#include "platform/com/HResult.h"
#include "platform/com/Variant.h"

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <utility>

// The interface shapes of the COM-like runtime. Each is an abstract class whose virtual functions
// are declared in the slot order of its Windows counterpart and that has no virtual destructor, so
// slot n of the table is the n-th function listed here, the base interface's slots first.
// Objects are destroyed by their own Release, never through an interface pointer.
namespace platform::com {

struct TypeAttr;
struct FuncDesc;
struct ITypeInfo;
struct ITypeLib;

struct IUnknown {
    static constexpr IID iid = Guid::parse("{00000000-0000-0000-C000-000000000046}");
    virtual HRESULT QueryInterface(const IID& riid, void** ppv) = 0; // slot 0
    virtual ULONG AddRef() = 0; // slot 1
    virtual ULONG Release() = 0; // slot 2

protected:
    ~IUnknown() = default;
};

struct IDispatch : IUnknown {
    static constexpr IID iid = Guid::parse("{00020400-0000-0000-C000-000000000046}");
    virtual HRESULT GetTypeInfoCount(std::uint32_t* pctinfo) = 0; // slot 3
    virtual HRESULT GetTypeInfo(std::uint32_t iTInfo, LCID lcid, ITypeInfo** ppTInfo) = 0; // slot 4
    virtual HRESULT GetIDsOfNames(const IID& riid, const QString* names, std::uint32_t cNames,
        LCID lcid,
        DISPID* rgDispId)
        = 0; // slot 5
    virtual HRESULT Invoke(DISPID dispIdMember, const IID& riid, LCID lcid, std::uint16_t wFlags,
        DispParams* pDispParams, Variant* pVarResult, ExcepInfo* pExcepInfo,
        std::uint32_t* puArgErr)
        = 0; // slot 6

protected:
    ~IDispatch() = default;
};

struct IClassFactory : IUnknown {
    static constexpr IID iid = Guid::parse("{00000001-0000-0000-C000-000000000046}");
    virtual HRESULT CreateInstance(IUnknown* pUnkOuter, const IID& riid, void** ppvObject)
        = 0; // slot 3
    virtual HRESULT LockServer(bool fLock) = 0; // slot 4

protected:
    ~IClassFactory() = default;
};

struct ISupportErrorInfo : IUnknown {
    static constexpr IID iid = Guid::parse("{DF0B3D60-548F-101B-8E65-08002B2BD119}");
    virtual HRESULT InterfaceSupportsErrorInfo(const IID& riid) = 0; // slot 3

protected:
    ~ISupportErrorInfo() = default;
};

struct IErrorInfo : IUnknown {
    static constexpr IID iid = Guid::parse("{1CF2B120-547D-101B-8E65-08002B2BD119}");
    virtual HRESULT GetGUID(IID* pGUID) = 0; // slot 3
    virtual HRESULT GetSource(QString* pBstrSource) = 0; // slot 4
    virtual HRESULT GetDescription(QString* pBstrDescription) = 0; // slot 5
    virtual HRESULT GetHelpFile(QString* pBstrHelpFile) = 0; // slot 6
    virtual HRESULT GetHelpContext(std::uint32_t* pdwHelpContext) = 0; // slot 7

protected:
    ~IErrorInfo() = default;
};

// Type information of one interface or class, read from a type library description. The shape
// keeps the members callers use, in the relative order of ITypeInfo, not all of its slots.
struct ITypeInfo : IUnknown {
    static constexpr IID iid = Guid::parse("{00020401-0000-0000-C000-000000000046}");
    virtual HRESULT GetTypeAttr(const TypeAttr** ppTypeAttr) = 0;
    virtual HRESULT GetFuncDesc(std::uint32_t index, const FuncDesc** ppFuncDesc) = 0;
    virtual HRESULT GetNames(
        DISPID memid, QString* rgBstrNames, std::uint32_t cMaxNames, std::uint32_t* pcNames)
        = 0;
    virtual HRESULT GetIDsOfNames(const QString* names, std::uint32_t cNames, DISPID* pMemId) = 0;
    virtual HRESULT Invoke(void* pvInstance, DISPID memid, std::uint16_t wFlags,
        DispParams* pDispParams, Variant* pVarResult, ExcepInfo* pExcepInfo,
        std::uint32_t* puArgErr)
        = 0;
    virtual HRESULT GetDocumentation(DISPID memid, QString* pBstrName, QString* pBstrDocString,
        std::uint32_t* pdwHelpContext, QString* pBstrHelpFile)
        = 0;
    virtual HRESULT GetContainingTypeLib(ITypeLib** ppTLib, std::uint32_t* pIndex) = 0;

protected:
    ~ITypeInfo() = default;
};

struct ITypeLib : IUnknown {
    static constexpr IID iid = Guid::parse("{00020402-0000-0000-C000-000000000046}");
    virtual std::uint32_t GetTypeInfoCount() = 0;
    virtual HRESULT GetTypeInfo(std::uint32_t index, ITypeInfo** ppTInfo) = 0;
    virtual HRESULT GetTypeInfoOfGuid(const Guid& guid, ITypeInfo** ppTInfo) = 0;
    virtual HRESULT GetDocumentation(std::int32_t index, QString* pBstrName,
        QString* pBstrDocString, std::uint32_t* pdwHelpContext, QString* pBstrHelpFile)
        = 0;

protected:
    ~ITypeLib() = default;
};

// One interface an object hands out: its identifier and the object seen as that interface.
struct InterfaceEntry {
    const IID& iid;
    IUnknown* pointer;
};

// QueryInterface over the interfaces an object lists: the one asked for with a new reference,
// or E_NOINTERFACE and a null pointer. Every interface shape derives from IUnknown alone, so the
// IUnknown part of an interface sits at the interface's own address.
inline HRESULT queryInterface(
    const IID& riid, void** ppv, std::initializer_list<InterfaceEntry> entries)
{
    if (!ppv)
        return E_POINTER;
    for (const InterfaceEntry& e : entries)
        if (e.iid == riid) {
            *ppv = e.pointer;
            e.pointer->AddRef();
            return S_OK;
        }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

// The reference count of an object that deletes itself at the last Release.
template <class Object> ULONG releaseReference(std::atomic<ULONG>& count, Object* self)
{
    const ULONG n = --count;
    if (n == 0)
        delete self;
    return n;
}

// Owning interface pointer: releases what it holds.
template <class T> class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) { }
    // Takes a new reference on p.
    explicit ComPtr(T* p)
        : m_p(p)
    {
        if (m_p)
            m_p->AddRef();
    }
    // Adopts a reference the caller already holds.
    static ComPtr adopt(T* p)
    {
        ComPtr c;
        c.m_p = p;
        return c;
    }
    ComPtr(const ComPtr& o)
        : ComPtr(o.m_p)
    {
    }
    ComPtr(ComPtr&& o) noexcept
        : m_p(std::exchange(o.m_p, nullptr))
    {
    }
    ComPtr& operator=(ComPtr o) noexcept
    {
        std::swap(m_p, o.m_p);
        return *this;
    }
    ~ComPtr() { reset(); }

    void reset()
    {
        if (T* p = std::exchange(m_p, nullptr))
            p->Release();
    }
    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    // For out parameters: releases the current pointer and hands out the slot.
    T** put()
    {
        reset();
        return &m_p;
    }
    void** putVoid() { return reinterpret_cast<void**>(put()); }
    T* detach() { return std::exchange(m_p, nullptr); }

    // QueryInterface for U on the held object; empty when it does not have U.
    template <class U> ComPtr<U> as() const
    {
        ComPtr<U> out;
        if (m_p)
            m_p->QueryInterface(U::iid, out.putVoid());
        return out;
    }

private:
    T* m_p = nullptr;
};

}
