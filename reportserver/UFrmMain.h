#pragma once

#include "reportserver/DataComponents.h"
#include "reportserver/ReportActions.h"
#include "reportserver/ReportData.h"

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>

class QWindow;

namespace vexaprint {

// What MPrintOptions keeps, in the order of its parameters.
struct PrintOptionFields {
    std::int32_t IntCollate = 0, IntCopies = 0, IntPrintMode = 0, IntPrintOnSheet = 0,
                 IntPrintPages = 0, IntPrintRevese = 0, IntShowDialog = 0, IntShowProgress = 0;
};

// What MPreviewOptions keeps, in the order of its parameters.
struct PreviewOptionFields {
    std::int32_t IntAllowEdit = 0, IntDoubleBuffered = 0, IntMaximized = 0, IntMdiChild = 0,
                 IntModal = 0, IntOutLineExpand = 0, IntOutLineVisible = 0, IntOutLineWidth = 0,
                 IntPagesInCache = 0, IntPictureCacheInFile = 0, IntShowCaptions = 0,
                 IntThumbnailVisible = 0, IntZoom = 0, IntZoomMode = 0;
};

// What MPreviewButtons keeps, in the order of its parameters; its IntZoom is kept as IntBZooM.
struct PreviewButtonFields {
    std::int32_t IntPrint = 0, IntLoad = 0, IntSave = 0, IntExport = 0, IntBZooM = 0, IntFind = 0,
                 IntOutLine = 0, IntPageSetup = 0, IntTools = 0, IntEdit = 0, IntNavigator = 0,
                 IntExportQuick = 0, IntClose = 0, IntFullScreen = 0, IntEmail = 0;
};

}

// The report host window: one per process, shared by every Vexa_Fr object. It carries the
// report's components, the twelve data slots, the run-time data sets and the report variables.
// It stays hidden until the embedded preview is asked for.
class TFrmMain : public QWidget, public vexaprint::ReportData {
public:
    // `parent` is a widget of this program to live in, or null for a free-standing window.
    explicit TFrmMain(QWidget* parent = nullptr);
    ~TFrmMain() override;

    QStringList StrV;
    QStringList VValue;
    std::int32_t IntAr = -1;
    std::int32_t IntArray = 0;
    QStringList StrAdo;
    QStringList StrDt;
    bool IsPreview = false;
    QString StrPrintName;
    // The three option groups, kept as their methods hand them over (SetReport reads them).
    vexaprint::PrintOptionFields PrintOptions;
    vexaprint::PreviewOptionFields PreviewOptions;
    vexaprint::PreviewButtonFields PreviewButtons;

    // One data slot: the table over the caller's record set, its data source, its report data set.
    struct Slot {
        vexaprint::AdoDataSet* table;
        vexaprint::DataSource* source;
        vexaprint::ReportDataSet* dataSet;
    };
    // n from 1 to 12.
    const Slot& slot(int n) const { return m_slots.at(static_cast<std::size_t>(n - 1)); }

    // The methods of the dispatch interface that work on the window. Each throws on failure;
    // the dispatch gives the error to the caller or shows it, by the method's failure style.
    void MClearAll();
    void MSetData(std::int32_t IntNumber, platform::com::IDispatch* RsData,
        const platform::com::Variant& StrName, std::int32_t IntMaster,
        const platform::com::Variant& StrIndex, const platform::com::Variant& StrMaster);
    void MAddData(platform::com::IDispatch* RsData, const platform::com::Variant& StrName);
    void MAddV(const platform::com::Variant& StrVName, const platform::com::Variant& VValue);
    // Links `AdoTemp` as a detail of slot IntNo (1 to 12); shows its own failure box, captioned
    // "SetMaster", and returns normally.
    void SetMaster(vexaprint::AdoDataSet* AdoTemp, std::int32_t IntNo);
    // Shows the window, borderless and maximized, in its parent or on its own.
    void showForPreview();

    static void MLng(const QString& StrName);
    void SetReport();

    vexaprint::ReportActions& actions() { return *m_actions; }
    QWidget* previewArea() const { return m_preview; }

    // A component of the window by name, letter case ignored; nullptr when there is none.
    QObject* findComponent(const QString& name) const;

    // Held while a method runs a modal window on this window's report (preview, print dialog,
    // designer): the modal window reads the report, so the window outlives it.
    class InUse {
    public:
        explicit InUse(TFrmMain& host);
        ~InUse();
        InUse(const InUse&) = delete;
        InUse& operator=(const InUse&) = delete;

    private:
        TFrmMain& m_host;
    };
    // What MCreate and MClose do to the window they replace or close: free it now, or, while a
    // modal window of its report is open, let go of the callers' record sets now and free the
    // rest when that window has closed.
    void release();

    // ReportData
    std::vector<vexaprint::DataSetView*> dataSets() const override;
    vexaprint::DataSetView* findDataSet(const QString& userName) const override;
    void frxReportGetValue(const QString& VarName, QVariant& Value) const override;

    // Keeps the foreign window that this window was made a child of.
    void adoptForeignParent(QWindow* parent);

private:
    void FormCreate();
    // Throws when `name` is no identifier or another component has it.
    void checkComponentName(const QString& name) const;
    void nameComponent(QObject* component, const QString& name);
    void freeComponent(const QString& name);
    void letGoOfRecordsets();

    std::array<Slot, 12> m_slots {};
    QWidget* m_preview = nullptr;
    std::unique_ptr<vexaprint::ReportActions> m_actions;
    QWindow* m_foreignParent = nullptr;
    // Components by name with a to z in capitals, so that thousands of run-time data sets are
    // named and found without a search.
    QHash<QString, QPointer<QObject>> m_components;
    // Variables by name with a to z in capitals: the lowest index of StrV that holds the name,
    // the blank name included, which MClearAll leaves in every entry.
    QHash<QString, int> m_variables;
    int m_inUse = 0;
    bool m_released = false;
};

// The process's one host window; empty before MCreate and after MClose.
extern QPointer<TFrmMain> FrmMain;

// Reads a Variant argument as text; Null and objects cannot be read so (ComError).
QString argumentText(const platform::com::Variant& value);
