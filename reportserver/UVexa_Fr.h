#pragma once

#include "platform/com/Server.h"
#include "reportserver/IVexa_Fr.h"

#include <QString>

class TFrmMain;

// The automation class Vexa_Fr. It keeps no state of its own: everything lives on the process's
// one host window FrmMain, which every object shares.
class TVexa_Fr final : public platform::com::AutoObject<IVexa_Fr> {
public:
    explicit TVexa_Fr(platform::com::AutoObjectFactory& factory);

    HRESULT MCreate(std::int32_t Hwnd) override;
    HRESULT MClose() override;
    HRESULT MAddV(const Variant& StrVName, const Variant& VValue) override;
    HRESULT MClearAll() override;
    HRESULT MPrintReport(std::int32_t IntKind, std::int32_t IntShowDialog, std::int32_t IntProgress,
        const Variant& StrFileName, const Variant& StrPrinter) override;
    HRESULT MLanguage(const Variant& StrFileName) override;
    HRESULT MReportCount(Variant* IntCount) override;
    HRESULT MButtons(std::int32_t IntZoom, std::int32_t IntLoad, std::int32_t IntSave,
        std::int32_t IntPrint, std::int32_t IntPageSetup, std::int32_t IntExit,
        std::int32_t IntSaveToXls, std::int32_t IntExport, std::int32_t IntNavigator) override;
    HRESULT MAddData(platform::com::IDispatch* RsData, const Variant& StrName) override;
    HRESULT MSetPreview(std::int32_t IntKind) override;
    HRESULT MZoomIn(std::int32_t IntI) override;
    HRESULT MZoomOut(std::int32_t IntI) override;
    HRESULT MPrintOptions(std::int32_t IntCollate, std::int32_t IntCopies,
        std::int32_t IntPrintMode, std::int32_t IntPrintOnSheet, std::int32_t IntPrintPages,
        std::int32_t IntPrintRevese, std::int32_t IntShowDialog,
        std::int32_t IntShowProgress) override;
    HRESULT MPreviewOptions(std::int32_t IntAllowEdit, std::int32_t IntDoubleBuffered,
        std::int32_t IntMaximized, std::int32_t IntMdiChild, std::int32_t IntModal,
        std::int32_t IntOutLineExpand, std::int32_t IntOutLineVisible, std::int32_t IntOutLineWidth,
        std::int32_t IntPagesInCache, std::int32_t IntPictureCacheInFile,
        std::int32_t IntShowCaptions, std::int32_t IntThumbnailVisible, std::int32_t IntZoom,
        std::int32_t IntZoomMode) override;
    HRESULT MPreviewButtons(std::int32_t IntPrint, std::int32_t IntLoad, std::int32_t IntSave,
        std::int32_t IntExport, std::int32_t IntZoom, std::int32_t IntFind, std::int32_t IntOutLine,
        std::int32_t IntPageSetup, std::int32_t IntTools, std::int32_t IntEdit,
        std::int32_t IntNavigator, std::int32_t IntExportQuick, std::int32_t IntClose,
        std::int32_t IntFullScreen, std::int32_t IntEmail) override;
    HRESULT MSetData(std::int32_t IntNumber, platform::com::IDispatch* RsData,
        const Variant& StrName, std::int32_t IntMaster, const Variant& StrIndex,
        const Variant& StrMaster) override;
    HRESULT MSetPage(std::int32_t IntA) override;

private:
    // Message-box style: an error stops the body, is shown with the method's caption, and the
    // method still succeeds.
    template <class Body> HRESULT withMessageBox(const QString& caption, Body body) noexcept;
    // Returned style: the error goes back to the caller with error information.
    template <class Body> HRESULT withReturnedError(Body body) noexcept;
};

namespace vexaprint {
// The library's server and the class factory of Vexa_Fr, made when the library loads.
platform::com::ComServer& server();
platform::com::AutoObjectFactory& vexaFrFactory();
// The host window, or a ComError when there is none.
TFrmMain& host();
}
