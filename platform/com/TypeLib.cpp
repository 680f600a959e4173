/*
 * Serves a constant type library description to late-bound callers through the ITypeLib and
 * ITypeInfo shapes. TypeLib::create builds one TypeInfo per entry of TypeLibData::types. Each
 * TypeInfo holds references to its library and to its TypeAttr, so the description must outlive
 * the library. Every TypeInfo shares the library's reference count, so handing one out adds a
 * reference to the library. Before Invoke can reach any code, bindMethods must fill the slot table
 * from MethodBindings; Invoke then checks the call, converts the arguments to the declared types,
 * calls the bound function and collects the result.
 */
#include "platform/com/TypeLib.h"

#include "platform/com/ErrorInfo.h"

#include <map>

namespace platform::com {

namespace {

    // A null pointer gives a null QString instead of being read.
    QString text(const char16_t* s) { return s ? QString::fromUtf16(s) : QString(); }

    bool sameName(const char16_t* a, const QString& b)
    {
        // Because text maps null to a null QString, and Qt compares null and empty strings as
        // equal, a null name matches an empty one.
        return QString::compare(text(a), b, Qt::CaseInsensitive) == 0;
    }

    // Retval parameters carry the method's result rather than caller arguments; GetNames, Invoke's
    // argument count and its conversion loop all skip them.
    bool isRetval(const ParamDesc& p) { return (p.flags & PARAMFLAG_FRETVAL) != 0; }

    // Names and help strings only: the descriptions carry no help files or contexts.
    void fillDocumentation(const char16_t* name, const char16_t* doc, QString* pBstrName,
        QString* pBstrDocString, std::uint32_t* pdwHelpContext, QString* pBstrHelpFile)
    {
        // Every out pointer is optional; a null one is simply skipped.
        if (pBstrName)
            *pBstrName = text(name);
        if (pBstrDocString)
            *pBstrDocString = text(doc);
        if (pdwHelpContext)
            *pdwHelpContext = 0;
        if (pBstrHelpFile)
            pBstrHelpFile->clear();
    }

}

// Holds references, not copies: the library owns this TypeInfo, and attr lives in the constant
// description. index is the position GetContainingTypeLib reports.
TypeInfo::TypeInfo(TypeLib& lib, const TypeAttr& attr, std::uint32_t index)
    : m_lib(lib)
    , m_attr(attr)
    , m_index(index)
{
}

HRESULT TypeInfo::QueryInterface(const IID& riid, void** ppv)
{
    // Both identifiers map to this same object, and the reference queryInterface adds lands on the
    // library.
    return queryInterface(riid, ppv, { { IUnknown::iid, this }, { ITypeInfo::iid, this } });
}

// A type information lives inside its library and keeps the whole library alive.
ULONG TypeInfo::AddRef() { return m_lib.AddRef(); }
ULONG TypeInfo::Release() { return m_lib.Release(); }

HRESULT TypeInfo::GetTypeAttr(const TypeAttr** ppTypeAttr)
{
    // Hands out a pointer into the description itself, valid as long as the description is.
    if (!ppTypeAttr)
        return E_POINTER;
    *ppTypeAttr = &m_attr;
    return S_OK;
}

HRESULT TypeInfo::GetFuncDesc(std::uint32_t index, const FuncDesc** ppFuncDesc)
{
    if (!ppFuncDesc)
        return E_POINTER;
    // index counts entries of funcs, not member ids.
    if (index >= m_attr.funcs.size())
        return TYPE_E_ELEMENTNOTFOUND;
    *ppFuncDesc = &m_attr.funcs[index];
    return S_OK;
}

const FuncDesc* TypeInfo::findFunc(DISPID memid) const
{
    // Linear search by member id; when ids repeat, the first declared function wins.
    for (const FuncDesc& f : m_attr.funcs)
        if (f.memid == memid)
            return &f;
    return nullptr;
}

HRESULT TypeInfo::GetNames(
    DISPID memid, QString* rgBstrNames, std::uint32_t cMaxNames, std::uint32_t* pcNames)
{
    if (!rgBstrNames || !pcNames)
        return E_POINTER;
    const FuncDesc* f = findFunc(memid);
    if (!f)
        return TYPE_E_ELEMENTNOTFOUND;
    // The method's name comes first, then each non-retval parameter's name, stopping at cMaxNames.
    // For f(a, b, [retval] r) with cMaxNames 2 the result is f and a, and *pcNames is 2; cMaxNames
    // 0 yields no names and still returns S_OK.
    std::uint32_t n = 0;
    if (n < cMaxNames)
        rgBstrNames[n++] = text(f->name);
    for (const ParamDesc& p : f->params)
        if (n < cMaxNames && !isRetval(p))
            rgBstrNames[n++] = text(p.name);
    *pcNames = n;
    return S_OK;
}

HRESULT TypeInfo::GetIDsOfNames(const QString* names, std::uint32_t cNames, DISPID* pMemId)
{
    if (!names || !pMemId)
        return E_POINTER;
    if (cNames == 0)
        return E_INVALIDARG;
    // Only the first function whose name matches names[0] is used.
    const FuncDesc* func = nullptr;
    for (const FuncDesc& f : m_attr.funcs)
        if (sameName(f.name, names[0])) {
            func = &f;
            break;
        }
    HRESULT hr = S_OK;
    pMemId[0] = func ? func->memid : DISPID_UNKNOWN;
    if (!func)
        hr = DISP_E_UNKNOWNNAME;
    // The remaining names are looked up among that function's parameters, and each id is the
    // parameter's position in params with retval parameters counted, so for f(a, [retval] r) the
    // name r yields 1. When parameter names repeat, the last match wins. An unmatched name, or any
    // name after an unknown method, gets DISPID_UNKNOWN and makes the call return
    // DISP_E_UNKNOWNNAME, while the known ids stay filled in.
    for (std::uint32_t i = 1; i < cNames; ++i) {
        pMemId[i] = DISPID_UNKNOWN;
        if (func)
            for (std::size_t k = 0; k < func->params.size(); ++k)
                if (sameName(func->params[k].name, names[i]))
                    pMemId[i] = static_cast<DISPID>(k);
        if (pMemId[i] == DISPID_UNKNOWN)
            hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

HRESULT TypeInfo::Invoke(void* pvInstance, DISPID memid, std::uint16_t wFlags,
    DispParams* pDispParams, Variant* pVarResult, ExcepInfo* pExcepInfo, std::uint32_t* puArgErr)
{
    // pvInstance is passed untyped to the bound function as the object it is called on.
    if (!pvInstance || !pDispParams)
        return E_INVALIDARG;
    const FuncDesc* f = findFunc(memid);
    if (!f)
        return DISP_E_MEMBERNOTFOUND;
    // Methods and read-only properties answer both a call and a read: late-bound callers send
    // either, or both at once, depending on whether they use the result.
    if ((wFlags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)) == 0)
        return DISP_E_MEMBERNOTFOUND;
    // Arguments are positional only.
    if (pDispParams->cNamedArgs != 0)
        return DISP_E_NONAMEDARGS;
    if (pDispParams->cArgs != 0 && !pDispParams->rgvarg)
        return E_INVALIDARG;

    std::uint32_t inCount = 0;
    for (const ParamDesc& p : f->params)
        if (!isRetval(p))
            ++inCount;
    // The count must equal the number of non-retval parameters exactly, so no argument may be left
    // out.
    if (pDispParams->cArgs != inCount)
        return DISP_E_BADPARAMCOUNT;

    const MethodBinding* binding = nullptr;
    // A function whose slot bindMethods left empty, or whose slot lies past the table, gets
    // E_NOTIMPL instead of being called.
    if (f->slot < m_bySlot.size() && m_bySlot[f->slot].call)
        binding = &m_bySlot[f->slot];
    if (!binding)
        return E_NOTIMPL;

    // args has one entry per declared parameter, retval ones included, so args[k] lines up with
    // params[k] and with the bound function's k-th argument. A Variant* parameter receives the
    // address of its entry, and that entry is where the result is read back.
    std::vector<Variant> args(f->params.size());
    std::uint32_t position = 0;
    for (std::size_t k = 0; k < f->params.size(); ++k) {
        const ParamDesc& p = f->params[k];
        if (isRetval(p))
            continue;
        // rgvarg holds the arguments last first. With three arguments, the first non-retval
        // parameter (position 0) reads rgvarg[2] and the third reads rgvarg[0].
        const std::uint32_t argIndex = pDispParams->cArgs - 1 - position++;
        const Variant& given = pDispParams->rgvarg[argIndex];
        // A VT_VARIANT parameter takes the argument as given, only unwrapped from a reference; any
        // other type goes through changeType. A failed conversion reports its index in rgvarg
        // through puArgErr.
        const HRESULT hr = p.vt == VT_VARIANT
            ? (args[k] = given.dereferenced(), S_OK)
            : given.changeType(static_cast<VarType>(p.vt), args[k]);
        if (FAILED(hr)) {
            if (puArgErr)
                *puArgErr = argIndex;
            return hr;
        }
    }

    // The method reports only through its own error information, never a stale one.
    SetErrorInfo(nullptr);
    const HRESULT hr = binding->call(pvInstance, args.data());
    // fillExcepInfo turns the failing HRESULT and the method's error information into an
    // ExcepInfo. A caller that passed none gets a throwaway local one, so it sees only
    // DISP_E_EXCEPTION.
    if (FAILED(hr)) {
        ExcepInfo local;
        fillExcepInfo(hr, pExcepInfo ? *pExcepInfo : local);
        return DISP_E_EXCEPTION;
    }
    if (pVarResult) {
        *pVarResult = Variant();
        // The result is the entry of the last retval parameter after the call; with no retval
        // parameter it stays Empty.
        for (std::size_t k = 0; k < f->params.size(); ++k)
            if (isRetval(f->params[k]))
                *pVarResult = args[k];
    }
    return S_OK;
}

HRESULT TypeInfo::GetDocumentation(DISPID memid, QString* pBstrName, QString* pBstrDocString,
    std::uint32_t* pdwHelpContext, QString* pBstrHelpFile)
{
    const char16_t* name = m_attr.name;
    const char16_t* doc = m_attr.helpString;
    // MEMBERID_NIL asks about the type itself; any other id must name one of its functions.
    if (memid != MEMBERID_NIL) {
        const FuncDesc* f = findFunc(memid);
        if (!f)
            return TYPE_E_ELEMENTNOTFOUND;
        name = f->name;
        doc = f->helpString;
    }
    fillDocumentation(name, doc, pBstrName, pBstrDocString, pdwHelpContext, pBstrHelpFile);
    return S_OK;
}

HRESULT TypeInfo::GetContainingTypeLib(ITypeLib** ppTLib, std::uint32_t* pIndex)
{
    // Both outputs are optional, and the library handed out gets a reference of its own.
    if (ppTLib) {
        *ppTLib = &m_lib;
        m_lib.AddRef();
    }
    if (pIndex)
        *pIndex = m_index;
    return S_OK;
}

QStringList TypeInfo::bindMethods(std::vector<MethodBinding> bindings)
{
    // Bindings are first indexed by slot, a later binding for a slot replacing an earlier one;
    // bindMethod gives a negative slot for a non-virtual member, which is reported and dropped.
    QStringList problems;
    std::map<int, MethodBinding> bySlot;
    for (MethodBinding& b : bindings) {
        if (b.slot < 0)
            problems << QStringLiteral("a bound function is not virtual");
        else
            bySlot[b.slot] = std::move(b);
    }
    // The table is rebuilt on every call and sized by slotCount, so a slot with no declared
    // function stays empty.
    m_bySlot.assign(m_attr.slotCount, MethodBinding {});
    for (const FuncDesc& f : m_attr.funcs) {
        const QString name = text(f.name);
        const auto found = bySlot.find(f.slot);
        if (found == bySlot.end()) {
            problems << QStringLiteral("%1: nothing bound in slot %2").arg(name).arg(f.slot);
            continue;
        }
        std::vector<std::uint16_t> declared;
        for (const ParamDesc& p : f.params)
            declared.push_back(p.vt);
        // The declared types, retval parameters included, must equal the binding's list exactly in
        // count and order. A missing output parameter or two swapped arguments are each reported.
        if (declared != found->second.params) {
            problems << QStringLiteral("%1: slot %2 takes other arguments").arg(name).arg(f.slot);
            continue;
        }
        // A slot beyond slotCount is reported instead of growing the table.
        if (f.slot >= m_bySlot.size()) {
            problems
                << QStringLiteral("%1: slot %2 past the end of the table").arg(name).arg(f.slot);
            continue;
        }
        m_bySlot[f.slot] = found->second;
    }
    return problems;
}

ComPtr<TypeLib> TypeLib::create(const TypeLibData& data)
{
    // The count starts at 1, and the returned pointer adopts that reference instead of adding
    // another.
    return ComPtr<TypeLib>::adopt(new TypeLib(data));
}

TypeLib::TypeLib(const TypeLibData& data)
    : m_data(data)
{
    // Each TypeInfo's index is its position in data.types, and GetTypeInfo and GetDocumentation
    // rely on m_infos keeping that order.
    for (std::size_t i = 0; i < data.types.size(); ++i)
        m_infos.push_back(
            std::make_unique<TypeInfo>(*this, data.types[i], static_cast<std::uint32_t>(i)));
}

HRESULT TypeLib::QueryInterface(const IID& riid, void** ppv)
{
    return queryInterface(riid, ppv, { { IUnknown::iid, this }, { ITypeLib::iid, this } });
}

ULONG TypeLib::AddRef() { return ++m_refs; }

// The last Release deletes the library and, with it, every TypeInfo it owns.
ULONG TypeLib::Release() { return releaseReference(m_refs, this); }

std::uint32_t TypeLib::GetTypeInfoCount() { return static_cast<std::uint32_t>(m_infos.size()); }

HRESULT TypeLib::GetTypeInfo(std::uint32_t index, ITypeInfo** ppTInfo)
{
    if (!ppTInfo)
        return E_POINTER;
    if (index >= m_infos.size())
        return TYPE_E_ELEMENTNOTFOUND;
    *ppTInfo = m_infos[index].get();
    // The reference goes on the library, as it does for every TypeInfo.
    AddRef();
    return S_OK;
}

HRESULT TypeLib::GetTypeInfoOfGuid(const Guid& guid, ITypeInfo** ppTInfo)
{
    if (!ppTInfo)
        return E_POINTER;
    *ppTInfo = typeInfo(guid);
    if (!*ppTInfo)
        return TYPE_E_ELEMENTNOTFOUND;
    AddRef();
    return S_OK;
}

HRESULT TypeLib::GetDocumentation(std::int32_t index, QString* pBstrName, QString* pBstrDocString,
    std::uint32_t* pdwHelpContext, QString* pBstrHelpFile)
{
    // Index -1 asks about the library itself; other negative indexes and indexes past the end are
    // rejected.
    if (index == -1) {
        fillDocumentation(m_data.name, m_data.helpString, pBstrName, pBstrDocString, pdwHelpContext,
            pBstrHelpFile);
        return S_OK;
    }
    if (index < 0 || static_cast<std::size_t>(index) >= m_infos.size())
        return TYPE_E_ELEMENTNOTFOUND;
    return m_infos[index]->GetDocumentation(
        MEMBERID_NIL, pBstrName, pBstrDocString, pdwHelpContext, pBstrHelpFile);
}

TypeInfo* TypeLib::typeInfo(const Guid& guid) const
{
    // The first type with a matching guid, or null when there is none.
    for (const auto& info : m_infos)
        if (info->attr().guid == guid)
            return info.get();
    return nullptr;
}

}
