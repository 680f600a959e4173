// The embedded type library of Vexaprint: library, interface IVexa_Fr and class Vexa_Fr.
#include "reportserver/IVexa_Fr.h"

using namespace platform::com;

namespace {

constexpr std::uint16_t in = PARAMFLAG_FIN;

constexpr ParamDesc pMCreate[] = { { u"Hwnd", VT_I4, in } };
constexpr ParamDesc pMAddV[] = { { u"StrVName", VT_VARIANT, in }, { u"VValue", VT_VARIANT, in } };
constexpr ParamDesc pMPrintReport[]
    = { { u"IntKind", VT_I4, in }, { u"IntShowDialog", VT_I4, in }, { u"IntProgress", VT_I4, in },
          { u"StrFileName", VT_VARIANT, in }, { u"StrPrinter", VT_VARIANT, in } };
constexpr ParamDesc pMLanguage[] = { { u"StrFileName", VT_VARIANT, in } };
constexpr ParamDesc pMReportCount[]
    = { { u"IntCount", VT_VARIANT | VT_BYREF, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL } };
constexpr ParamDesc pMButtons[] = { { u"IntZoom", VT_I4, in }, { u"IntLoad", VT_I4, in },
    { u"IntSave", VT_I4, in }, { u"IntPrint", VT_I4, in }, { u"IntPageSetup", VT_I4, in },
    { u"IntExit", VT_I4, in }, { u"IntSaveToXls", VT_I4, in }, { u"IntExport", VT_I4, in },
    { u"IntNavigator", VT_I4, in } };
constexpr ParamDesc pMAddData[]
    = { { u"RsData", VT_DISPATCH, in }, { u"StrName", VT_VARIANT, in } };
constexpr ParamDesc pMSetPreview[] = { { u"IntKind", VT_I4, in } };
constexpr ParamDesc pMZoom[] = { { u"IntI", VT_I4, in } };
constexpr ParamDesc pMPrintOptions[] = { { u"IntCollate", VT_I4, in }, { u"IntCopies", VT_I4, in },
    { u"IntPrintMode", VT_I4, in }, { u"IntPrintOnSheet", VT_I4, in },
    { u"IntPrintPages", VT_I4, in }, { u"IntPrintRevese", VT_I4, in },
    { u"IntShowDialog", VT_I4, in }, { u"IntShowProgress", VT_I4, in } };
constexpr ParamDesc pMPreviewOptions[] = { { u"IntAllowEdit", VT_I4, in },
    { u"IntDoubleBuffered", VT_I4, in }, { u"IntMaximized", VT_I4, in },
    { u"IntMdiChild", VT_I4, in }, { u"IntModal", VT_I4, in }, { u"IntOutLineExpand", VT_I4, in },
    { u"IntOutLineVisible", VT_I4, in }, { u"IntOutLineWidth", VT_I4, in },
    { u"IntPagesInCache", VT_I4, in }, { u"IntPictureCacheInFile", VT_I4, in },
    { u"IntShowCaptions", VT_I4, in }, { u"IntThumbnailVisible", VT_I4, in },
    { u"IntZoom", VT_I4, in }, { u"IntZoomMode", VT_I4, in } };
constexpr ParamDesc pMPreviewButtons[] = { { u"IntPrint", VT_I4, in }, { u"IntLoad", VT_I4, in },
    { u"IntSave", VT_I4, in }, { u"IntExport", VT_I4, in }, { u"IntZoom", VT_I4, in },
    { u"IntFind", VT_I4, in }, { u"IntOutLine", VT_I4, in }, { u"IntPageSetup", VT_I4, in },
    { u"IntTools", VT_I4, in }, { u"IntEdit", VT_I4, in }, { u"IntNavigator", VT_I4, in },
    { u"IntExportQuick", VT_I4, in }, { u"IntClose", VT_I4, in }, { u"IntFullScreen", VT_I4, in },
    { u"IntEmail", VT_I4, in } };
constexpr ParamDesc pMSetData[] = { { u"IntNumber", VT_I4, in }, { u"RsData", VT_DISPATCH, in },
    { u"StrName", VT_VARIANT, in }, { u"IntMaster", VT_I4, in }, { u"StrIndex", VT_VARIANT, in },
    { u"StrMaster", VT_VARIANT, in } };
constexpr ParamDesc pMSetPage[] = { { u"IntA", VT_I4, in } };

constexpr FuncDesc functions[] = {
    { 201, u"MCreate", 7, pMCreate },
    { 202, u"MClose", 8, {} },
    { 203, u"MAddV", 9, pMAddV },
    { 206, u"MClearAll", 10, {} },
    { 207, u"MPrintReport", 11, pMPrintReport },
    { 208, u"MLanguage", 12, pMLanguage },
    { 209, u"MReportCount", 13, pMReportCount },
    { 211, u"MButtons", 14, pMButtons },
    { 213, u"MAddData", 15, pMAddData },
    { 214, u"MSetPreview", 16, pMSetPreview },
    { 215, u"MZoomIn", 17, pMZoom },
    { 216, u"MZoomOut", 18, pMZoom },
    { 218, u"MPrintOptions", 19, pMPrintOptions },
    { 219, u"MPreviewOptions", 20, pMPreviewOptions },
    { 220, u"MPreviewButtons", 21, pMPreviewButtons },
    { 222, u"MSetData", 22, pMSetData },
    { 223, u"MSetPage", 23, pMSetPage },
};

constexpr TypeLibImport imports[] = {
    { Guid::parse("{00020430-0000-0000-C000-000000000046}"), u"stdole2.tlb", 2, 0 },
};

constexpr TypeAttr types[] = {
    { IVexa_Fr::iid, TKIND_INTERFACE, u"IVexa_Fr", u"Dispatch interface for Vexa_Fr Object", 1, 0,
        TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE, functions, u"IDispatch",
        24 },
    { vexaprint::CLASS_Vexa_Fr, TKIND_COCLASS, u"Vexa_Fr", u"Vexa_Fr Object", 1, 0,
        TYPEFLAG_FCANCREATE, {}, u"", 0, &IVexa_Fr::iid },
};

}

// Type library identifier 1 of the library, found by its exported name.
extern "C" __attribute__((visibility("default")))
const TypeLibData ComTypeLibrary { vexaprint::LIBID_Vexaprint, u"Vexaprint", u"Vexaprint Library",
    1, 0, 0x0409, SYS_WIN32, 0, imports, types };

const TypeLibData& vexaprint::typeLibrary() { return ComTypeLibrary; }
