#pragma once

#include "platform/com/TypeLib.h"
#include "platform/com/Unknown.h"

#include <cstdint>

// The dual interface of the report server's class Vexa_Fr, in slot order (7 to 23 after the
// slots of IDispatch). Switches are 32-bit integers, 0 off and any other value on; the Variant
// parameters whose names begin with Str are read as text.
struct IVexa_Fr : platform::com::IDispatch {
    using HRESULT = platform::com::HRESULT;
    using Variant = platform::com::Variant;
    static constexpr platform::com::IID iid
        = platform::com::Guid::parse("{0B59F418-F1AA-4D59-AD04-6DC01938C6A8}");

    virtual HRESULT MCreate(std::int32_t Hwnd) = 0;
    virtual HRESULT MClose() = 0;
    virtual HRESULT MAddV(const Variant& StrVName, const Variant& VValue) = 0;
    virtual HRESULT MClearAll() = 0;
    virtual HRESULT MPrintReport(std::int32_t IntKind, std::int32_t IntShowDialog,
        std::int32_t IntProgress, const Variant& StrFileName, const Variant& StrPrinter)
        = 0;
    virtual HRESULT MLanguage(const Variant& StrFileName) = 0;
    virtual HRESULT MReportCount(Variant* IntCount) = 0;
    virtual HRESULT MButtons(std::int32_t IntZoom, std::int32_t IntLoad, std::int32_t IntSave,
        std::int32_t IntPrint, std::int32_t IntPageSetup, std::int32_t IntExit,
        std::int32_t IntSaveToXls, std::int32_t IntExport, std::int32_t IntNavigator)
        = 0;
    virtual HRESULT MAddData(platform::com::IDispatch* RsData, const Variant& StrName) = 0;
    virtual HRESULT MSetPreview(std::int32_t IntKind) = 0;
    virtual HRESULT MZoomIn(std::int32_t IntI) = 0;
    virtual HRESULT MZoomOut(std::int32_t IntI) = 0;
    virtual HRESULT MPrintOptions(std::int32_t IntCollate, std::int32_t IntCopies,
        std::int32_t IntPrintMode, std::int32_t IntPrintOnSheet, std::int32_t IntPrintPages,
        std::int32_t IntPrintRevese, std::int32_t IntShowDialog, std::int32_t IntShowProgress)
        = 0;
    virtual HRESULT MPreviewOptions(std::int32_t IntAllowEdit, std::int32_t IntDoubleBuffered,
        std::int32_t IntMaximized, std::int32_t IntMdiChild, std::int32_t IntModal,
        std::int32_t IntOutLineExpand, std::int32_t IntOutLineVisible, std::int32_t IntOutLineWidth,
        std::int32_t IntPagesInCache, std::int32_t IntPictureCacheInFile,
        std::int32_t IntShowCaptions, std::int32_t IntThumbnailVisible, std::int32_t IntZoom,
        std::int32_t IntZoomMode)
        = 0;
    virtual HRESULT MPreviewButtons(std::int32_t IntPrint, std::int32_t IntLoad,
        std::int32_t IntSave, std::int32_t IntExport, std::int32_t IntZoom, std::int32_t IntFind,
        std::int32_t IntOutLine, std::int32_t IntPageSetup, std::int32_t IntTools,
        std::int32_t IntEdit, std::int32_t IntNavigator, std::int32_t IntExportQuick,
        std::int32_t IntClose, std::int32_t IntFullScreen, std::int32_t IntEmail)
        = 0;
    virtual HRESULT MSetData(std::int32_t IntNumber, platform::com::IDispatch* RsData,
        const Variant& StrName, std::int32_t IntMaster, const Variant& StrIndex,
        const Variant& StrMaster)
        = 0;
    virtual HRESULT MSetPage(std::int32_t IntA) = 0;

protected:
    ~IVexa_Fr() = default;
};

namespace vexaprint {
inline constexpr platform::com::Guid LIBID_Vexaprint
    = platform::com::Guid::parse("{60983B38-213F-4E15-ADEA-045498E38606}");
inline constexpr platform::com::Guid CLASS_Vexa_Fr
    = platform::com::Guid::parse("{0AED5E2C-92ED-41A0-922C-A2A65E245B90}");
// The library's embedded type library, also exported as ComTypeLibrary.
const platform::com::TypeLibData& typeLibrary();
}
