#pragma once

#include "platform/ado/Recordset.h"
#include "platform/ado/Value.h"
#include "platform/com/Unknown.h"

#include <memory>

// A record set handed to a COM server: the caller passes it as a dispatch interface, and the
// server asks that object for _Recordset to read the very same rows in place. The server borrows
// the record set; it never copies, moves or closes it.
namespace platform::ado {

// The in-place reading face of a record set, under the interface identifier of ADO's _Recordset.
// Rows and fields are 0-based; a closed record set has no fields and no rows.
struct _Recordset : com::IDispatch {
    static constexpr com::IID iid = com::Guid::parse("{00000556-0000-0010-8000-00AA006D2EA4}");
    virtual com::HRESULT get_State(std::int32_t* state) = 0;
    virtual com::HRESULT get_RecordCount(std::int32_t* count) = 0;
    virtual com::HRESULT get_FieldCount(std::int32_t* count) = 0;
    virtual com::HRESULT get_FieldName(std::int32_t field, QString* name) = 0;
    // DISP_E_BADINDEX outside the rows or fields, E_FAIL when closed.
    virtual com::HRESULT GetValue(std::int32_t row, std::int32_t field, com::Variant* value) = 0;

protected:
    ~_Recordset() = default;
};

// The dispatch face of `recordset`, holding a reference to it (not a copy). Late-bound callers
// can read its State and RecordCount.
com::ComPtr<com::IDispatch> recordsetDispatch(std::shared_ptr<Recordset> recordset);

// Values across the COM boundary. Integers that fit 32 bits travel as VT_I4, money as VT_CY,
// dates as VT_DATE, 32-bit floats as VT_R4.
com::Variant toVariant(const Value& value);
Value fromVariant(const com::Variant& value);

}
