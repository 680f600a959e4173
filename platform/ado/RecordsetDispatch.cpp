#include "platform/ado/RecordsetDispatch.h"

#include <QStringList>

#include <atomic>
#include <limits>

namespace platform::ado {

namespace {

    using namespace platform::com;

    enum : DISPID { dispidState = 1, dispidRecordCount = 2 };

    class RecordsetObject final : public _Recordset {
    public:
        explicit RecordsetObject(std::shared_ptr<Recordset> rs)
            : m_rs(std::move(rs))
        {
        }

        HRESULT QueryInterface(const IID& riid, void** ppv) override
        {
            return queryInterface(riid, ppv,
                { { IUnknown::iid, this }, { IDispatch::iid, this }, { _Recordset::iid, this } });
        }
        ULONG AddRef() override { return ++m_refs; }
        ULONG Release() override { return releaseReference(m_refs, this); }

        HRESULT GetTypeInfoCount(std::uint32_t* pctinfo) override
        {
            if (!pctinfo)
                return E_POINTER;
            *pctinfo = 0;
            return S_OK;
        }
        HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo** ppTInfo) override
        {
            if (ppTInfo)
                *ppTInfo = nullptr;
            return DISP_E_BADINDEX;
        }
        HRESULT GetIDsOfNames(
            const IID&, const QString* names, std::uint32_t cNames, LCID, DISPID* ids) override
        {
            if (!names || !ids)
                return E_POINTER;
            HRESULT hr = S_OK;
            for (std::uint32_t i = 0; i < cNames; ++i) {
                ids[i] = DISPID_UNKNOWN;
                if (i == 0 && names[0].compare(u"State", Qt::CaseInsensitive) == 0)
                    ids[0] = dispidState;
                else if (i == 0 && names[0].compare(u"RecordCount", Qt::CaseInsensitive) == 0)
                    ids[0] = dispidRecordCount;
                else
                    hr = DISP_E_UNKNOWNNAME;
            }
            return hr;
        }
        HRESULT Invoke(DISPID id, const IID&, LCID, std::uint16_t flags, DispParams* params,
            Variant* result, ExcepInfo*, std::uint32_t*) override
        {
            if ((flags & DISPATCH_PROPERTYGET) == 0 && (flags & DISPATCH_METHOD) == 0)
                return DISP_E_MEMBERNOTFOUND;
            if (params && params->cArgs != 0)
                return DISP_E_BADPARAMCOUNT;
            std::int32_t v = 0;
            HRESULT hr = DISP_E_MEMBERNOTFOUND;
            if (id == dispidState)
                hr = get_State(&v);
            else if (id == dispidRecordCount)
                hr = get_RecordCount(&v);
            if (SUCCEEDED(hr) && result)
                *result = Variant(v);
            return hr;
        }

        HRESULT get_State(std::int32_t* state) override
        {
            if (!state)
                return E_POINTER;
            *state = m_rs->State();
            return S_OK;
        }
        HRESULT get_RecordCount(std::int32_t* count) override
        {
            if (!count)
                return E_POINTER;
            *count = m_rs->State() == adStateOpen ? m_rs->rowCount() : -1;
            return S_OK;
        }
        HRESULT get_FieldCount(std::int32_t* count) override
        {
            if (!count)
                return E_POINTER;
            *count = m_rs->fieldCount();
            return S_OK;
        }
        HRESULT get_FieldName(std::int32_t field, QString* name) override
        {
            if (!name)
                return E_POINTER;
            if (field < 0 || field >= m_rs->fieldCount())
                return DISP_E_BADINDEX;
            *name = m_rs->fieldName(field);
            return S_OK;
        }
        HRESULT GetValue(std::int32_t row, std::int32_t field, Variant* value) override
        {
            if (!value)
                return E_POINTER;
            if (m_rs->State() != adStateOpen)
                return E_FAIL;
            if (row < 0 || row >= m_rs->rowCount() || field < 0 || field >= m_rs->fieldCount())
                return DISP_E_BADINDEX;
            *value = toVariant(m_rs->value(row, field));
            return S_OK;
        }

    private:
        std::atomic<ULONG> m_refs { 1 };
        std::shared_ptr<Recordset> m_rs;
    };

}

com::ComPtr<com::IDispatch> recordsetDispatch(std::shared_ptr<Recordset> recordset)
{
    if (!recordset)
        return {};
    return com::ComPtr<com::IDispatch>::adopt(new RecordsetObject(std::move(recordset)));
}

com::Variant toVariant(const Value& value)
{
    switch (value.type()) {
    case ValueType::Empty:
        return {};
    case ValueType::Null:
        return com::Variant::null();
    case ValueType::Integer: {
        const qint64 v = value.toInt64();
        if (v >= std::numeric_limits<std::int32_t>::min()
            && v <= std::numeric_limits<std::int32_t>::max())
            return com::Variant(static_cast<std::int32_t>(v));
        return com::Variant(static_cast<long long>(v));
    }
    case ValueType::Float:
        return value.isSingle() ? com::Variant(value.toSingle()) : com::Variant(value.toDouble());
    case ValueType::Money:
        return com::Variant(com::Currency { value.toMoney().units() });
    case ValueType::Text:
        return com::Variant(value.toString());
    case ValueType::Date:
        return com::Variant(com::OleDate::fromDateTime(value.toDate()));
    case ValueType::Bool:
        return com::Variant(value.toBool());
    }
    return {};
}

Value fromVariant(const com::Variant& value)
{
    const com::Variant v = value.dereferenced();
    switch (v.vt()) {
    case com::VT_NULL:
        return Value::null();
    case com::VT_I2:
        return Value(v.i2());
    case com::VT_I4:
        return Value(v.i4());
    case com::VT_I8:
        return Value(v.i8());
    case com::VT_R4:
        return Value(v.r4());
    case com::VT_R8:
        return Value(v.r8());
    case com::VT_CY:
        return Value(Money::fromUnits(v.cy().int64));
    case com::VT_DATE:
        return Value(v.date().toDateTime());
    case com::VT_BSTR:
        return Value(v.bstr());
    case com::VT_BOOL:
        return Value(v.boolVal());
    default:
        return Value();
    }
}

}
