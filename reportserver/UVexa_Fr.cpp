#include "reportserver/UVexa_Fr.h"

#include "platform/com/ErrorInfo.h"
#include "platform/ui/Interaction.h"
#include "reportserver/UFrmMain.h"

#include <QApplication>
#include <QThread>
#include <QWindow>

#include <exception>

using namespace platform::com;

namespace vexaprint {

ComServer& server()
{
    static ComServer s(typeLibrary());
    return s;
}

AutoObjectFactory& vexaFrFactory()
{
    static AutoObjectFactory f(
        server(), CLASS_Vexa_Fr,
        [](AutoObjectFactory& factory) -> IUnknown* {
            return static_cast<IVexa_Fr*>(new TVexa_Fr(factory));
        },
        Instancing::MultiInstance, ThreadingModel::Apartment);
    return f;
}

namespace {

    // Windows, message boxes among them, belong to the thread of the application object.
    bool onGuiThread()
    {
        const auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
        return app && QThread::currentThread() == app->thread();
    }

}

namespace {

    // FrmMain and the report pack's language table are the process's own, written and read on
    // the interface thread only: another thread may not even look at them.
    void requireGuiThread(const QString& refusal)
    {
        if (!onGuiThread())
            throw ComError(refusal, RPC_E_WRONG_THREAD);
    }

}

TFrmMain& host()
{
    requireGuiThread(QStringLiteral("报表窗口只能在界面线程中使用。"));
    if (!FrmMain)
        throw ComError(QStringLiteral("报表窗口不存在：请先调用 MCreate 创建报表窗口。"));
    return *FrmMain;
}

namespace {

    std::vector<MethodBinding> bindings()
    {
        return { bindMethod(&IVexa_Fr::MCreate), bindMethod(&IVexa_Fr::MClose),
            bindMethod(&IVexa_Fr::MAddV), bindMethod(&IVexa_Fr::MClearAll),
            bindMethod(&IVexa_Fr::MPrintReport), bindMethod(&IVexa_Fr::MLanguage),
            bindMethod(&IVexa_Fr::MReportCount), bindMethod(&IVexa_Fr::MButtons),
            bindMethod(&IVexa_Fr::MAddData), bindMethod(&IVexa_Fr::MSetPreview),
            bindMethod(&IVexa_Fr::MZoomIn), bindMethod(&IVexa_Fr::MZoomOut),
            bindMethod(&IVexa_Fr::MPrintOptions), bindMethod(&IVexa_Fr::MPreviewOptions),
            bindMethod(&IVexa_Fr::MPreviewButtons), bindMethod(&IVexa_Fr::MSetData),
            bindMethod(&IVexa_Fr::MSetPage) };
    }

    // The interface's slots get their implementations once, when the library loads.
    const bool g_bound = [] {
        const QStringList problems = vexaFrFactory().defaultInterface()->bindMethods(bindings());
        for (const QString& p : problems)
            qWarning("Vexaprint: %s", qUtf8Printable(p));
        return problems.isEmpty();
    }();

    // MCreate and MClose on the window in FrmMain: it goes now, or when the modal window of its
    // report that is open below this call has closed.
    void releaseHostWindow()
    {
        requireGuiThread(QStringLiteral("报表窗口只能在界面线程中关闭。"));
        if (!FrmMain)
            return;
        TFrmMain* window = FrmMain.data();
        FrmMain = nullptr;
        window->release();
    }

    QString errorText(const std::exception& e)
    {
        if (const auto* c = dynamic_cast<const ComError*>(&e))
            return c->message();
        return QString::fromUtf8(e.what());
    }

    // Checked before anything is freed: a refused MCreate leaves the window that exists.
    void checkWindowsCanBeMade()
    {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            throw ComError(QStringLiteral("无法创建报表窗口：调用程序没有图形界面应用程序对象。"));
        requireGuiThread(QStringLiteral("无法创建报表窗口：只能在界面线程中创建窗口。"));
    }

    // A new host window: free-standing, inside a window of this program, or inside a foreign window
    // where the windowing system lets one window of another program hold ours.
    TFrmMain* createHostWindow(std::int32_t Hwnd)
    {
        if (Hwnd == 0)
            return new TFrmMain(nullptr);
        const WId id = static_cast<WId>(static_cast<std::uint32_t>(Hwnd));
        if (QWidget* own = QWidget::find(id))
            return new TFrmMain(own);
        QWindow* foreign = QWindow::fromWinId(id);
        if (!foreign)
            throw ComError(
                QStringLiteral("无法在窗口 %1 中创建报表窗口：当前窗口系统不支持外部窗口。")
                    .arg(Hwnd));
        auto* form = new TFrmMain(nullptr);
        form->adoptForeignParent(foreign);
        return form;
    }

}

}

using namespace vexaprint;

TVexa_Fr::TVexa_Fr(AutoObjectFactory& factory)
    : AutoObject(factory)
{
}

template <class Body> HRESULT TVexa_Fr::withMessageBox(const QString& caption, Body body) noexcept
{
    if (!onOwnThread())
        return RPC_E_WRONG_THREAD;
    try {
        try {
            body();
        } catch (const std::exception& e) {
            // A box is a window: on any other thread it would stay open there with nobody to
            // answer it, so the caller gets the error itself.
            if (!onGuiThread())
                return returnFailure(e);
            platform::ui::MsgBox(errorText(e), platform::ui::vbInformation, caption);
        }
        return S_OK;
    } catch (const std::exception& e) {
        return returnFailure(e);
    }
}

template <class Body> HRESULT TVexa_Fr::withReturnedError(Body body) noexcept
{
    if (!onOwnThread())
        return RPC_E_WRONG_THREAD;
    try {
        body();
        return S_OK;
    } catch (const std::exception& e) {
        return returnFailure(e);
    }
}

HRESULT TVexa_Fr::MCreate(std::int32_t Hwnd)
{
    return withMessageBox(QStringLiteral("Vexaprint"), [&] {
        checkWindowsCanBeMade();
        releaseHostWindow();
        FrmMain = createHostWindow(Hwnd);
    });
}

HRESULT TVexa_Fr::MClose()
{
    // Callers' record sets are not closed: the window's data sets only let go of them.
    return withMessageBox(QStringLiteral("FastReport"), [&] { releaseHostWindow(); });
}

HRESULT TVexa_Fr::MAddV(const Variant& StrVName, const Variant& VValue)
{
    return withReturnedError([&] { host().MAddV(StrVName, VValue); });
}

HRESULT TVexa_Fr::MClearAll()
{
    return withMessageBox(QStringLiteral("FastReport"), [&] { host().MClearAll(); });
}

HRESULT TVexa_Fr::MPrintReport(std::int32_t IntKind, std::int32_t IntShowDialog,
    std::int32_t IntProgress, const Variant& StrFileName, const Variant& StrPrinter)
{
    return withMessageBox(QStringLiteral("FastReport"), [&] {
        TFrmMain& h = host();
        const QString printer = argumentText(StrPrinter);
        const QString file = argumentText(StrFileName);
        // A caller may close or replace the window while the preview is open (from a timer, or
        // another object): the preview still shows this window's report.
        const TFrmMain::InUse inUse(h);
        h.actions().printReport(IntKind, IntShowDialog, IntProgress, file, printer);
    });
}

HRESULT TVexa_Fr::MLanguage(const Variant& StrFileName)
{
    return withMessageBox(QStringLiteral("ReportMachine"), [&] {
        requireGuiThread(QStringLiteral("报表的界面语言只能在界面线程中切换。"));
        TFrmMain::MLng(argumentText(StrFileName));
    });
}

HRESULT TVexa_Fr::MReportCount(Variant* IntCount)
{
    return withReturnedError([&] {
        *IntCount = Variant();
        *IntCount = Variant(host().actions().reportCount());
    });
}

HRESULT TVexa_Fr::MButtons(std::int32_t IntZoom, std::int32_t IntLoad, std::int32_t IntSave,
    std::int32_t IntPrint, std::int32_t IntPageSetup, std::int32_t IntExit,
    std::int32_t IntSaveToXls, std::int32_t IntExport, std::int32_t IntNavigator)
{
    return withMessageBox(QStringLiteral("FastReport"), [&] {
        host().actions().buttons(IntZoom, IntLoad, IntSave, IntPrint, IntPageSetup, IntExit,
            IntSaveToXls, IntExport, IntNavigator);
    });
}

HRESULT TVexa_Fr::MAddData(IDispatch* RsData, const Variant& StrName)
{
    return withReturnedError([&] { host().MAddData(RsData, StrName); });
}

HRESULT TVexa_Fr::MSetPreview(std::int32_t IntKind)
{
    return withReturnedError([&] {
        TFrmMain& h = host();
        h.IsPreview = true;
        h.showForPreview();
        h.actions().setPreview(IntKind);
    });
}

HRESULT TVexa_Fr::MZoomIn(std::int32_t IntI)
{
    return withReturnedError([&] { host().actions().zoomIn(IntI); });
}

HRESULT TVexa_Fr::MZoomOut(std::int32_t IntI)
{
    return withReturnedError([&] { host().actions().zoomOut(IntI); });
}

HRESULT TVexa_Fr::MPrintOptions(std::int32_t IntCollate, std::int32_t IntCopies,
    std::int32_t IntPrintMode, std::int32_t IntPrintOnSheet, std::int32_t IntPrintPages,
    std::int32_t IntPrintRevese, std::int32_t IntShowDialog, std::int32_t IntShowProgress)
{
    return withReturnedError([&] {
        host().PrintOptions = { IntCollate, IntCopies, IntPrintMode, IntPrintOnSheet, IntPrintPages,
            IntPrintRevese, IntShowDialog, IntShowProgress };
    });
}

HRESULT TVexa_Fr::MPreviewOptions(std::int32_t IntAllowEdit, std::int32_t IntDoubleBuffered,
    std::int32_t IntMaximized, std::int32_t IntMdiChild, std::int32_t IntModal,
    std::int32_t IntOutLineExpand, std::int32_t IntOutLineVisible, std::int32_t IntOutLineWidth,
    std::int32_t IntPagesInCache, std::int32_t IntPictureCacheInFile, std::int32_t IntShowCaptions,
    std::int32_t IntThumbnailVisible, std::int32_t IntZoom, std::int32_t IntZoomMode)
{
    return withReturnedError([&] {
        host().PreviewOptions = { IntAllowEdit, IntDoubleBuffered, IntMaximized, IntMdiChild,
            IntModal, IntOutLineExpand, IntOutLineVisible, IntOutLineWidth, IntPagesInCache,
            IntPictureCacheInFile, IntShowCaptions, IntThumbnailVisible, IntZoom, IntZoomMode };
    });
}

HRESULT TVexa_Fr::MPreviewButtons(std::int32_t IntPrint, std::int32_t IntLoad, std::int32_t IntSave,
    std::int32_t IntExport, std::int32_t IntZoom, std::int32_t IntFind, std::int32_t IntOutLine,
    std::int32_t IntPageSetup, std::int32_t IntTools, std::int32_t IntEdit,
    std::int32_t IntNavigator, std::int32_t IntExportQuick, std::int32_t IntClose,
    std::int32_t IntFullScreen, std::int32_t IntEmail)
{
    return withReturnedError([&] {
        host().PreviewButtons = { IntPrint, IntLoad, IntSave, IntExport, IntZoom, IntFind,
            IntOutLine, IntPageSetup, IntTools, IntEdit, IntNavigator, IntExportQuick, IntClose,
            IntFullScreen, IntEmail };
    });
}

HRESULT TVexa_Fr::MSetData(std::int32_t IntNumber, IDispatch* RsData, const Variant& StrName,
    std::int32_t IntMaster, const Variant& StrIndex, const Variant& StrMaster)
{
    return withMessageBox(QStringLiteral("MSetData"),
        [&] { host().MSetData(IntNumber, RsData, StrName, IntMaster, StrIndex, StrMaster); });
}

HRESULT TVexa_Fr::MSetPage(std::int32_t IntA)
{
    return withReturnedError([&] { host().actions().setPage(IntA); });
}
