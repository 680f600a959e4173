// Stand-in for the report engine: keeps the state the report actions change, prepares nothing.
#include "reportserver/ReportActions.h"

#include <algorithm>

namespace vexaprint {

namespace {

class StateOnlyActions final : public ReportActions {
public:
    void printReport(std::int32_t kind, std::int32_t, std::int32_t, const QString&, const QString& printer) override
    {
        m_lastKind = kind;
        if (!printer.isEmpty())
            m_printer = printer;
    }
    std::int32_t reportCount() override { return 0; }
    void buttons(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                 std::int32_t, std::int32_t) override
    {
    }
    void setPreview(std::int32_t zoomMode) override
    {
        m_modal = false;
        m_zoomMode = zoomMode;
    }
    void zoomIn(std::int32_t percent) override
    {
        setZoom(percent != 0 ? percent * 0.01 : (m_zoom < 4.0 ? m_zoom + 0.25 : m_zoom));
    }
    void zoomOut(std::int32_t percent) override
    {
        setZoom(percent != 0 ? percent * 0.01 : (m_zoom > 0.25 ? m_zoom - 0.25 : m_zoom));
    }
    void setPage(std::int32_t zoomMode) override { m_zoomMode = zoomMode; }
    void setReport() override { }

private:
    void setZoom(double zoom) { m_zoom = std::max(zoom, 0.25); }

    std::int32_t m_lastKind = 0;
    QString m_printer;
    bool m_modal = true;
    std::int32_t m_zoomMode = 0;
    double m_zoom = 1.0;
};

}

std::unique_ptr<ReportActions> createReportActions(TFrmMain&) { return std::make_unique<StateOnlyActions>(); }

void loadReportLanguage(const QString&) { }

}
