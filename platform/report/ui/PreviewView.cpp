#include "platform/report/ui/PreviewView.h"

#include "platform/report/render/PageRenderer.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <cmath>

namespace platform::report {

namespace {
    constexpr double kGap = 10;
    constexpr double kScrollLimit = 1.0e9;
}

PreviewView::PreviewView(QWidget* parent)
    : QAbstractScrollArea(parent)
{
    setObjectName(QStringLiteral("PreviewView"));
    viewport()->setAutoFillBackground(false);
    setFocusPolicy(Qt::StrongFocus);
}

void PreviewView::setDocument(const PreparedDocument* document)
{
    m_document = document;
    m_currentPage = 0;
    m_highlightPage = -1;
    relayout();
    scrollTo(0, 0);
    viewport()->update();
    emit currentPageChanged(m_currentPage);
}

int PreviewView::pageCount() const { return m_document ? m_document->pageCount() : 0; }

void PreviewView::setZoom(double zoom)
{
    if (!std::isfinite(zoom))
        zoom = 1.0;
    m_mode = ZoomMode::Default;
    const double clamped = std::clamp(zoom, kMinZoom, kMaxZoom);
    // Keep the page the user looks at in view across the change.
    const int page = m_currentPage;
    m_zoom = clamped;
    relayout();
    if (page < static_cast<int>(m_pageRects.size()))
        scrollTo(scrollOffset().x(), m_pageRects[page].top() - kGap);
    viewport()->update();
    emit zoomChanged(m_zoom);
}

void PreviewView::setZoomMode(ZoomMode mode)
{
    m_mode = mode;
    relayout();
    viewport()->update();
    emit zoomChanged(m_zoom);
}

void PreviewView::applyModeZoom()
{
    if (m_mode == ZoomMode::Default || !m_document || m_document->pages.empty())
        return;
    const QSizeF page = m_document->pages.front().size;
    const QSizeF room(std::max(50, viewport()->width()) - 2 * kGap,
        std::max(50, viewport()->height()) - 2 * kGap);
    double zoom = m_zoom;
    switch (m_mode) {
    case ZoomMode::PageWidth:
        zoom = room.width() / page.width();
        break;
    case ZoomMode::WholePage:
        zoom = std::min(room.width() / page.width(), room.height() / page.height());
        break;
    case ZoomMode::ManyPages:
        zoom = std::min((room.width() - kGap) / (2 * page.width()), room.height() / page.height());
        break;
    case ZoomMode::Default:
        break;
    }
    m_zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
}

void PreviewView::relayout()
{
    applyModeZoom();
    m_pageRects.clear();
    const int count = pageCount();
    const int perRow = m_mode == ZoomMode::ManyPages ? 2 : 1;
    double y = kGap;
    double width = 0;
    for (int i = 0; i < count; i += perRow) {
        double x = kGap;
        double rowHeight = 0;
        for (int j = i; j < std::min(count, i + perRow); ++j) {
            const QSizeF size = m_document->pages[j].size * m_zoom;
            m_pageRects.emplace_back(x, y, size.width(), size.height());
            x += size.width() + kGap;
            rowHeight = std::max(rowHeight, size.height());
        }
        width = std::max(width, x);
        y += rowHeight + kGap;
    }
    m_contentSize = QSizeF(width, y);
    // Centre narrower content in the viewport.
    const double spare = viewport()->width() - width;
    if (spare > 0)
        for (QRectF& r : m_pageRects)
            r.translate(spare / 2, 0);
    updateScrollBars();
}

void PreviewView::updateScrollBars()
{
    const double largest = std::max(m_contentSize.width(), m_contentSize.height());
    m_scrollUnit = largest > kScrollLimit ? std::ceil(largest / kScrollLimit) : 1;
    const auto steps = [this](double length) {
        return static_cast<int>(std::max(0.0, std::ceil(length / m_scrollUnit)));
    };
    horizontalScrollBar()->setRange(0, steps(m_contentSize.width() - viewport()->width()));
    verticalScrollBar()->setRange(0, steps(m_contentSize.height() - viewport()->height()));
    horizontalScrollBar()->setPageStep(steps(viewport()->width()));
    verticalScrollBar()->setPageStep(steps(viewport()->height()));
    horizontalScrollBar()->setSingleStep(std::max(1, steps(40)));
    verticalScrollBar()->setSingleStep(std::max(1, steps(40)));
}

QPointF PreviewView::scrollOffset() const
{
    return QPointF(
        horizontalScrollBar()->value() * m_scrollUnit, verticalScrollBar()->value() * m_scrollUnit);
}

void PreviewView::scrollTo(double x, double y)
{
    horizontalScrollBar()->setValue(static_cast<int>(std::max(0.0, x) / m_scrollUnit));
    verticalScrollBar()->setValue(static_cast<int>(std::max(0.0, y) / m_scrollUnit));
    updateCurrentPage();
}

QRectF PreviewView::pageRect(int page) const
{
    if (page < 0 || page >= static_cast<int>(m_pageRects.size()))
        return {};
    return m_pageRects[page];
}

void PreviewView::goToPage(int page)
{
    if (page < 0 || page >= pageCount())
        return;
    scrollTo(scrollOffset().x(), m_pageRects[page].top() - kGap);
    m_currentPage = page;
    viewport()->update();
    emit currentPageChanged(m_currentPage);
}

void PreviewView::highlight(int page, const QRectF& rect)
{
    m_highlightPage = rect.isEmpty() ? -1 : page;
    m_highlight = rect;
    if (m_highlightPage >= 0) {
        const QRectF target = rect.translated(0, 0);
        const QRectF onScreen(
            m_pageRects[page].topLeft() + target.topLeft() * m_zoom, target.size() * m_zoom);
        scrollTo(onScreen.center().x() - viewport()->width() / 2.0,
            onScreen.center().y() - viewport()->height() / 2.0);
        if (m_currentPage != page) {
            m_currentPage = page;
            emit currentPageChanged(page);
        }
    }
    viewport()->update();
}

void PreviewView::updateCurrentPage()
{
    const double middle = scrollOffset().y() + viewport()->height() / 2.0;
    int page = m_currentPage;
    for (int i = 0; i < static_cast<int>(m_pageRects.size()); ++i) {
        if (m_pageRects[i].top() <= middle && m_pageRects[i].bottom() + kGap >= middle) {
            page = i;
            break;
        }
    }
    if (page != m_currentPage) {
        m_currentPage = page;
        emit currentPageChanged(page);
    }
}

void PreviewView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    const QRectF view(QPointF(0, 0), QSizeF(viewport()->size()));
    painter.fillRect(view, QColor(128, 128, 128));
    if (!m_document)
        return;
    const QPointF offset = scrollOffset();
    for (int i = 0; i < static_cast<int>(m_pageRects.size()); ++i) {
        const QRectF onScreen = m_pageRects[i].translated(-offset);
        if (!onScreen.intersects(view))
            continue;
        const QRectF shown = onScreen.intersected(view);
        painter.fillRect(onScreen.translated(3, 3).intersected(view), QColor(64, 64, 64));
        painter.fillRect(shown, Qt::white);
        painter.save();
        painter.setClipRect(shown);
        painter.translate(onScreen.topLeft());
        const QRectF visibleUnits(shown.topLeft().x() - onScreen.left(),
            shown.top() - onScreen.top(), shown.width(), shown.height());
        const QRectF units(visibleUnits.topLeft() / m_zoom, visibleUnits.size() / m_zoom);
        PageRenderer::paint(painter, m_document->pages[i], m_zoom, units);
        if (i == m_highlightPage) {
            painter.scale(m_zoom, m_zoom);
            painter.fillRect(m_highlight, QColor(255, 200, 0, 90));
        }
        painter.restore();
    }
}

void PreviewView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

void PreviewView::scrollContentsBy(int, int)
{
    updateCurrentPage();
    viewport()->update();
}

void PreviewView::wheelEvent(QWheelEvent* event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        setZoom(m_zoom + (event->angleDelta().y() > 0 ? 0.25 : -0.25));
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

void PreviewView::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_PageDown:
        goToPage(std::min(m_currentPage + 1, pageCount() - 1));
        return;
    case Qt::Key_PageUp:
        goToPage(std::max(m_currentPage - 1, 0));
        return;
    case Qt::Key_Home:
        goToPage(0);
        return;
    case Qt::Key_End:
        goToPage(pageCount() - 1);
        return;
    default:
        QAbstractScrollArea::keyPressEvent(event);
    }
}

} // namespace platform::report
