#pragma once

#include "platform/com/Unknown.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <vector>

// Type libraries as data. A server library describes its library, interfaces and classes in a
// constant TypeLibData behind the exported symbol `ComTypeLibrary` (its embedded type library);
// TypeLib and TypeInfo read that description for late-bound callers and for registration.
namespace platform::com {

enum ParamFlag : std::uint16_t {
    PARAMFLAG_FIN = 0x1,
    PARAMFLAG_FOUT = 0x2,
    PARAMFLAG_FRETVAL = 0x8
};
enum TypeFlag : std::uint16_t {
    TYPEFLAG_FAPPOBJECT = 0x1,
    TYPEFLAG_FCANCREATE = 0x2,
    TYPEFLAG_FDUAL = 0x40,
    TYPEFLAG_FOLEAUTOMATION = 0x100,
    TYPEFLAG_FDISPATCHABLE = 0x1000,
};
enum TypeKind : std::uint16_t { TKIND_INTERFACE = 3, TKIND_DISPATCH = 4, TKIND_COCLASS = 5 };
enum InvokeKind : std::uint16_t { INVOKE_FUNC = 1, INVOKE_PROPERTYGET = 2 };
enum FuncKind : std::uint16_t { FUNC_PUREVIRTUAL = 1 };
enum CallConv : std::uint16_t { CC_STDCALL = 4 };
enum SysKind : std::uint16_t { SYS_WIN32 = 1 };
constexpr std::uint16_t VT_HRESULT = 25;
constexpr DISPID MEMBERID_NIL = -1;

struct ParamDesc {
    const char16_t* name;
    std::uint16_t vt; // VT_I4, VT_VARIANT, VT_DISPATCH, or VT_VARIANT | VT_BYREF for an output
    std::uint16_t flags;
};

struct FuncDesc {
    DISPID memid;
    const char16_t* name;
    std::uint16_t slot; // index in the interface's table of virtual functions
    std::span<const ParamDesc> params;
    InvokeKind invkind = INVOKE_FUNC;
    FuncKind funckind = FUNC_PUREVIRTUAL;
    CallConv callconv = CC_STDCALL;
    std::uint16_t vtReturn = VT_HRESULT;
    const char16_t* helpString = u"";
};

struct TypeAttr {
    Guid guid;
    TypeKind typekind;
    const char16_t* name;
    const char16_t* helpString;
    std::uint16_t majorVersion;
    std::uint16_t minorVersion;
    std::uint16_t flags;
    std::span<const FuncDesc> funcs; // interfaces
    const char16_t* baseName = u""; // interfaces: the interface they derive from
    std::uint16_t slotCount = 0; // interfaces: size of the table of virtual functions
    const Guid* defaultInterface = nullptr; // classes
};

struct TypeLibImport {
    Guid libid;
    const char16_t* fileName;
    std::uint16_t majorVersion;
    std::uint16_t minorVersion;
};

struct TypeLibData {
    Guid libid;
    const char16_t* name;
    const char16_t* helpString;
    std::uint16_t majorVersion;
    std::uint16_t minorVersion;
    LCID lcid;
    SysKind syskind;
    std::uint16_t flags;
    std::span<const TypeLibImport> imports;
    std::span<const TypeAttr> types;
};

// Name of the exported symbol under which a server library carries its TypeLibData.
inline constexpr const char* typeLibrarySymbol = "ComTypeLibrary";

// A library's version data, exported as `ComVersionInfo`.
struct VersionInfo {
    std::uint16_t fileVersion[4];
    std::uint16_t productVersion[4];
    const char16_t* fileDescription;
    const char16_t* productName;
};
inline constexpr const char* versionInfoSymbol = "ComVersionInfo";

// The implementation behind one slot of an interface: how many arguments of which declared types
// it takes, and how to call it on an instance with arguments already converted to those types.
struct MethodBinding {
    int slot = -1;
    std::vector<std::uint16_t> params;
    std::function<HRESULT(void* instance, Variant* args)> call;
};

namespace detail {
    template <class T> struct ArgTraits;
    template <> struct ArgTraits<std::int32_t> {
        static constexpr std::uint16_t vt = VT_I4;
        static std::int32_t get(Variant& v) { return v.i4(); }
    };
    template <> struct ArgTraits<const Variant&> {
        static constexpr std::uint16_t vt = VT_VARIANT;
        static const Variant& get(Variant& v) { return v; }
    };
    template <> struct ArgTraits<IDispatch*> {
        static constexpr std::uint16_t vt = VT_DISPATCH;
        static IDispatch* get(Variant& v) { return v.dispatch(); }
    };
    template <> struct ArgTraits<Variant*> {
        static constexpr std::uint16_t vt = VT_VARIANT | VT_BYREF;
        static Variant* get(Variant& v) { return &v; }
    };

    // Slot of a virtual member function, read from its pointer-to-member in the Itanium C++ ABI,
    // where a virtual function's pointer holds 1 + its byte offset in the table.
    template <class M> int vtableSlot(M member)
    {
        static_assert(
            sizeof(M) == 2 * sizeof(std::ptrdiff_t), "Itanium pointer-to-member layout expected");
        std::ptrdiff_t rep[2];
        std::memcpy(rep, &member, sizeof rep);
        if ((rep[0] & 1) == 0)
            return -1;
        return static_cast<int>((rep[0] - 1) / static_cast<std::ptrdiff_t>(sizeof(void*)));
    }

    template <class I, class... A, std::size_t... K>
    HRESULT callWith(I* self, HRESULT (I::*member)(A...), Variant* args, std::index_sequence<K...>)
    {
        return (self->*member)(ArgTraits<A>::get(args[K])...);
    }
}

// Binds a method of interface I: its slot comes from the pointer to member, its argument types
// from the parameter list.
template <class I, class... A> MethodBinding bindMethod(HRESULT (I::*member)(A...))
{
    MethodBinding b;
    b.slot = detail::vtableSlot(member);
    b.params = { detail::ArgTraits<A>::vt... };
    b.call = [member](void* instance, Variant* args) {
        return detail::callWith(
            static_cast<I*>(instance), member, args, std::index_sequence_for<A...> {});
    };
    return b;
}

class TypeLib;

class TypeInfo final : public ITypeInfo {
public:
    TypeInfo(TypeLib& lib, const TypeAttr& attr, std::uint32_t index);

    HRESULT QueryInterface(const IID& riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT GetTypeAttr(const TypeAttr** ppTypeAttr) override;
    HRESULT GetFuncDesc(std::uint32_t index, const FuncDesc** ppFuncDesc) override;
    HRESULT GetNames(DISPID memid, QString* rgBstrNames, std::uint32_t cMaxNames,
        std::uint32_t* pcNames) override;
    // Method name first, then names of its parameters; letter case is ignored.
    HRESULT GetIDsOfNames(const QString* names, std::uint32_t cNames, DISPID* pMemId) override;
    // Calls the method through the bound implementation of its slot, with the arguments converted
    // to the declared types; a failed method's error information becomes DISP_E_EXCEPTION.
    HRESULT Invoke(void* pvInstance, DISPID memid, std::uint16_t wFlags, DispParams* pDispParams,
        Variant* pVarResult, ExcepInfo* pExcepInfo, std::uint32_t* puArgErr) override;
    HRESULT GetDocumentation(DISPID memid, QString* pBstrName, QString* pBstrDocString,
        std::uint32_t* pdwHelpContext, QString* pBstrHelpFile) override;
    HRESULT GetContainingTypeLib(ITypeLib** ppTLib, std::uint32_t* pIndex) override;

    const TypeAttr& attr() const { return m_attr; }
    const FuncDesc* findFunc(DISPID memid) const;

    // Gives the interface's slots their implementations. Returns what does not fit the
    // description (a missing slot, a different argument list); empty when everything binds.
    QStringList bindMethods(std::vector<MethodBinding> bindings);

private:
    TypeLib& m_lib;
    const TypeAttr& m_attr;
    std::uint32_t m_index;
    std::vector<MethodBinding> m_bySlot;
};

class TypeLib final : public ITypeLib {
public:
    static ComPtr<TypeLib> create(const TypeLibData& data);

    HRESULT QueryInterface(const IID& riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;
    std::uint32_t GetTypeInfoCount() override;
    HRESULT GetTypeInfo(std::uint32_t index, ITypeInfo** ppTInfo) override;
    HRESULT GetTypeInfoOfGuid(const Guid& guid, ITypeInfo** ppTInfo) override;
    HRESULT GetDocumentation(std::int32_t index, QString* pBstrName, QString* pBstrDocString,
        std::uint32_t* pdwHelpContext, QString* pBstrHelpFile) override;

    const TypeLibData& data() const { return m_data; }
    // Borrowed; lives as long as this library.
    TypeInfo* typeInfo(const Guid& guid) const;

private:
    explicit TypeLib(const TypeLibData& data);

    std::atomic<ULONG> m_refs { 1 };
    const TypeLibData& m_data;
    std::vector<std::unique_ptr<TypeInfo>> m_infos;
};

}
