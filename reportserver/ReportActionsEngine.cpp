// The report actions of the host window, done by the report engine of platform/report.
#include "reportserver/ReportActions.h"

#include "platform/report/Report.h"
#include "platform/report/ui/Language.h"
#include "platform/report/ui/PreviewPane.h"
#include "platform/report/ui/PreviewView.h"
#include "platform/report/ui/ReportWindows.h"
#include "platform/ui/Interaction.h"
#include "reportserver/UFrmMain.h"

#include <QFileInfo>
#include <QVBoxLayout>

#include <charconv>
#include <stdexcept>

namespace vexaprint {

namespace {

    using namespace platform::report;

    // Zoom-mode numbers of the interface: 1 many pages, 2 page width, 3 whole page, else default.
    ZoomMode zoomModeOf(std::int32_t number)
    {
        switch (number) {
        case 1:
            return ZoomMode::ManyPages;
        case 2:
            return ZoomMode::PageWidth;
        case 3:
            return ZoomMode::WholePage;
        default:
            return ZoomMode::Default;
        }
    }

    QVariant engineValue(const platform::ado::Value& value)
    {
        using platform::ado::ValueType;
        switch (value.type()) {
        case ValueType::Empty:
        case ValueType::Null:
            return {};
        case ValueType::Integer:
            return static_cast<qlonglong>(value.toDouble());
        case ValueType::Float:
            if (value.isSingle()) {
                // A single's shortest text, so that a dose of 0.1 prints as 0.1.
                char buffer[32];
                const float f = value.toSingle();
                const auto result = std::to_chars(buffer, buffer + sizeof buffer, f);
                return QString::fromLatin1(buffer, result.ptr - buffer).toDouble();
            }
            return value.toDouble();
        case ValueType::Money:
            return QVariant::fromValue(Decimal { value.toMoney().units(), 4 });
        case ValueType::Text:
            return value.toString();
        case ValueType::Date:
            return value.toDate().toQDateTime();
        case ValueType::Bool:
            return value.toBool();
        }
        return {};
    }

    // A data set of the host window as the engine reads it. The data set's cursor follows the
    // row read, as the rows print, so that detail data sets show the rows of their master's row.
    class HostDataView final : public DataView {
    public:
        explicit HostDataView(DataSetView* data)
            : m_data(data)
        {
        }
        QStringList fieldNames() const override
        {
            QStringList names;
            for (int i = 0; i < m_data->fieldCount(); ++i)
                names << m_data->fieldName(i);
            return names;
        }
        int rowCount() const override { return m_data->rowCount(); }
        QVariant value(int row, int field) const override
        {
            if (m_data->currentRow() != row)
                m_data->setCurrentRow(row);
            return engineValue(m_data->value(row, field));
        }

    private:
        DataSetView* m_data;
    };

    class EngineActions final : public ReportActions {
    public:
        explicit EngineActions(TFrmMain& host)
            : m_host(host)
        {
            m_pane = new PreviewPane(host.previewArea());
            auto* layout = new QVBoxLayout(host.previewArea());
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(m_pane);
            m_report.setData([this](const QString& name) -> const DataView* {
                DataSetView* data = m_host.findDataSet(name);
                if (!data)
                    return nullptr;
                auto& view = m_views[data];
                if (!view)
                    view = std::make_unique<HostDataView>(data);
                return view.get();
            });
            m_report.setValues([this](const QString& name) {
                QVariant value;
                m_host.frxReportGetValue(name, value);
                return value;
            });
        }

        void printReport(std::int32_t kind, std::int32_t showDialog, std::int32_t progress,
            const QString& fileName, const QString& printer) override
        {
            // A missing template would leave an empty report that prints as if it were the sheet:
            // nothing comes out and nobody hears of it. Only the designer (a new template) and the
            // pages already prepared go on without one.
            const std::uint32_t action = static_cast<std::uint32_t>(kind);
            if (action != 2 && action != 4 && !QFileInfo(fileName).isFile())
                throw std::runtime_error(
                    QStringLiteral("找不到报表模板文件“%1”。").arg(fileName).toStdString());
            m_views.clear();
            TemplateError error;
            if (!m_report.loadFromFile(fileName, &error))
                throw std::runtime_error(error.toString().toStdString());
            m_report.printOptions().showDialog = showDialog != 0;
            m_report.printOptions().showProgress = progress != 0;
            if (!printer.isEmpty())
                m_report.printOptions().printer = printer;
            QWidget* parent = m_host.isVisible() ? &m_host : nullptr;
            switch (action) {
            case 1:
                if (!m_host.IsPreview)
                    m_report.prepare();
                print(parent);
                break;
            case 2:
                m_windows.design(parent);
                break;
            case 3:
            case 6:
                m_report.prepare();
                break;
            case 4:
                m_windows.show(parent);
                break;
            case 5:
                m_report.prepare(true);
                break;
            default:
                m_report.prepare();
                m_windows.show(parent);
                break;
            }
        }

        std::int32_t reportCount() override { return m_report.preparedPageCount(); }

        void buttons(std::int32_t zoom, std::int32_t load, std::int32_t save, std::int32_t print,
            std::int32_t pageSetup, std::int32_t, std::int32_t, std::int32_t exportButton,
            std::int32_t navigator) override
        {
            unsigned& b = m_report.previewOptions().buttons;
            const auto put
                = [&b](unsigned button, std::int32_t on) { b = on ? (b | button) : (b & ~button); };
            put(pbZoom, zoom);
            put(pbLoad, load);
            put(pbSave, save);
            put(pbPrint, print);
            put(pbPageSetup, pageSetup);
            put(pbExport, exportButton);
            put(pbNavigator, navigator);
        }

        void setPreview(std::int32_t zoomMode) override
        {
            m_report.previewOptions().modal = false;
            m_report.previewOptions().zoomMode = zoomModeOf(zoomMode);
            m_windows.setPreview(m_pane);
            m_pane->applyOptions(m_report.previewOptions());
        }

        void zoomIn(std::int32_t percent) override
        {
            PreviewView* view = m_pane->view();
            if (percent != 0)
                view->setZoom(percent * 0.01);
            else if (view->zoom() < 4.0)
                view->setZoom(view->zoom() + 0.25);
        }

        void zoomOut(std::int32_t percent) override
        {
            PreviewView* view = m_pane->view();
            if (percent != 0)
                view->setZoom(percent * 0.01);
            else if (view->zoom() > 0.25)
                view->setZoom(view->zoom() - 0.25);
        }

        void setPage(std::int32_t zoomMode) override
        {
            m_report.previewOptions().zoomMode = zoomModeOf(zoomMode);
        }

        void setReport() override
        {
            const PrintOptionFields& kept = m_host.PrintOptions;
            PrintOptions& print = m_report.printOptions();
            print.printer
                = m_host.StrPrintName.isEmpty() ? QStringLiteral("Default") : m_host.StrPrintName;
            print.collate = kept.IntCollate != 0;
            print.copies = kept.IntCopies;
            print.pages = kept.IntPrintPages == 1 ? PrintPages::Even
                : kept.IntPrintPages == 2         ? PrintPages::Odd
                                                  : PrintPages::All;
            print.reverse = kept.IntPrintRevese != 0;
            print.showDialog = kept.IntShowDialog != 0;
            print.showProgress = kept.IntShowProgress != 0;
            const PreviewOptionFields& shown = m_host.PreviewOptions;
            PreviewOptions& preview = m_report.previewOptions();
            preview.allowEdit = shown.IntAllowEdit != 0;
            preview.doubleBuffered = shown.IntDoubleBuffered != 0;
            preview.maximized = shown.IntMaximized != 0;
            preview.mdiChild = shown.IntMdiChild != 0;
            preview.modal = shown.IntModal != 0;
            preview.fromTemplate.outlineExpand = shown.IntOutLineExpand != 0;
            preview.fromTemplate.outlineVisible = shown.IntOutLineVisible != 0;
            preview.fromTemplate.outlineWidth = shown.IntOutLineWidth;
            preview.fromTemplate.pagesInCache = shown.IntPagesInCache;
            preview.pictureCacheInFile = shown.IntPictureCacheInFile != 0;
            preview.showCaptions = shown.IntShowCaptions != 0;
            preview.fromTemplate.thumbnailVisible = shown.IntThumbnailVisible != 0;
            preview.zoom = shown.IntZoom;
            preview.zoomMode = zoomModeOf(shown.IntZoomMode);
            const PreviewButtonFields& b = m_host.PreviewButtons;
            const struct {
                std::int32_t on;
                unsigned button;
            } buttons[] = {
                { b.IntPrint, pbPrint },
                { b.IntLoad, pbLoad },
                { b.IntSave, pbSave },
                { b.IntExport, pbExport },
                { b.IntBZooM, pbZoom },
                { b.IntFind, pbFind },
                { b.IntOutLine, pbOutline },
                { b.IntPageSetup, pbPageSetup },
                { b.IntTools, pbTools },
                { b.IntEdit, pbEdit },
                { b.IntNavigator, pbNavigator },
                { b.IntExportQuick, pbExportQuick },
                // These three suppress a command: a switch that is on offers it.
                { !b.IntClose, pbNoClose },
                { !b.IntFullScreen, pbNoFullScreen },
                { !b.IntEmail, pbNoEmail },
            };
            preview.buttons = 0;
            for (const auto& button : buttons)
                if (button.on)
                    preview.buttons |= button.button;
        }

    private:
        // A cancelled print dialog is no failure; anything else that kept the pages from their
        // printer is. A job held by a paused printer is told, as the caller returns at once.
        void print(QWidget* parent)
        {
            const PrintResult result = m_windows.print(parent);
            if (result.failed())
                throw std::runtime_error(result.error.toStdString());
            if (!result.notice.isEmpty())
                platform::ui::MsgBox(
                    result.notice, platform::ui::vbInformation, QStringLiteral("FastReport"));
        }

        TFrmMain& m_host;
        Report m_report;
        ReportWindows m_windows { m_report };
        PreviewPane* m_pane = nullptr;
        std::map<DataSetView*, std::unique_ptr<HostDataView>> m_views;
    };

} // namespace

std::unique_ptr<ReportActions> createReportActions(TFrmMain& host)
{
    return std::make_unique<EngineActions>(host);
}

void loadReportLanguage(const QString& name)
{
    if (name == QLatin1String("Chinese")) {
        language::loadEmbedded(QStringLiteral("CHINESE"));
        return;
    }
    if (name == QLatin1String("English")) {
        language::loadEmbedded(QStringLiteral("ENGLISH"));
        return;
    }
    // Only a missing file (or a folder, which is no file) is passed over in silence: a pipe or a
    // device found there is refused by the loader with the reason, as a table it cannot read.
    const QFileInfo file(name);
    if (!file.exists() || file.isDir())
        return;
    QString error;
    if (!language::loadFile(name, &error))
        throw std::runtime_error(
            QStringLiteral("%1: %2").arg(file.fileName(), error).toStdString());
}

} // namespace vexaprint
