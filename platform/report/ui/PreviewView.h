#pragma once

#include "platform/report/ReportOptions.h"
#include "platform/report/prepare/PreparedDocument.h"

#include <QAbstractScrollArea>
#include <QRectF>

#include <vector>

namespace platform::report {

// Shows prepared pages one under another (two abreast in many-pages mode). Only the part of a
// page that lies in the viewport is drawn, so the cost of a paint does not grow with the zoom.
class PreviewView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr double kMinZoom = 0.25;
    static constexpr double kMaxZoom = 1000.0;

    explicit PreviewView(QWidget* parent = nullptr);

    // The view keeps a pointer; the document must outlive it or be replaced first.
    void setDocument(const PreparedDocument* document);
    const PreparedDocument* document() const { return m_document; }

    double zoom() const { return m_zoom; }
    // Sets the zoom (1.0 = 100 %), kept within kMinZoom..kMaxZoom; the mode becomes Default.
    void setZoom(double zoom);
    ZoomMode zoomMode() const { return m_mode; }
    void setZoomMode(ZoomMode mode);

    int pageCount() const;
    int currentPage() const { return m_currentPage; } // 0-based
    void goToPage(int page);

    // Marks a rectangle of a page (template units) and scrolls it into view; empty clears.
    void highlight(int page, const QRectF& rect);

    // Where page `page` lies in the scrolled content, in device-independent pixels.
    QRectF pageRect(int page) const;

signals:
    void currentPageChanged(int page);
    void zoomChanged(double zoom);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void relayout();
    void applyModeZoom();
    void updateScrollBars();
    QPointF scrollOffset() const;
    void scrollTo(double x, double y);
    void updateCurrentPage();

    const PreparedDocument* m_document = nullptr;
    double m_zoom = 1.0;
    ZoomMode m_mode = ZoomMode::Default;
    std::vector<QRectF> m_pageRects; // at the current zoom
    QSizeF m_contentSize;
    double m_scrollUnit = 1; // content pixels per scroll-bar step, above 1 only for huge content
    int m_currentPage = 0;
    int m_highlightPage = -1;
    QRectF m_highlight;
};

} // namespace platform::report
