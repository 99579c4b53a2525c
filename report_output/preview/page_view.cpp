#include "page_view.h"

#include "report_page.h"
#include "report_template.h"

#include <QCache>
#include <QImage>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

constexpr double MinZoom = 0.1, MaxZoom = 8.0, ZoomStep = 1.25;

} // namespace

// One page at a given scale; a few recently shown pages are kept as images
// for paging back and forth.
class PageCanvas final : public QWidget
{
public:
    PageCanvas(const PreparedReport &report, PageView &view) : m_report(report), m_view(view)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

    int page() const { return m_page; }
    void setPage(int page)
    {
        if (page == m_page)
            return;
        m_page = page;
        update();
    }

    // The report was prepared again: forget its painted pages.
    void reportChanged()
    {
        m_cache.clear();
        update();
    }

    // Design pixels to logical screen pixels.
    void setScale(double scale)
    {
        if (qFuzzyCompare(scale, m_scale))
            return;
        m_scale = scale;
        m_cache.clear();
        resize(sizeHint());
        updateGeometry();
        update();
    }

    QSize sizeHint() const override
    {
        return QSize(int(std::ceil(ReportTemplate::PageWidth * m_scale)),
                     int(std::ceil(ReportTemplate::PageHeight * m_scale)));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.drawImage(QPoint(0, 0), imageOf(m_page));
        emit m_view.pageRendered(m_page);
    }

private:
    const QImage &imageOf(int page)
    {
        if (const QImage *cached = m_cache.object(page))
            return *cached;
        const qreal ratio = devicePixelRatioF();
        auto image = std::make_unique<QImage>(sizeHint() * ratio, QImage::Format_RGB32);
        image->setDevicePixelRatio(ratio);
        image->fill(Qt::white);
        QPainter painter(image.get());
        paintPage(painter, page, m_report, m_scale);
        painter.end();
        m_cache.insert(page, image.release()); // the cache owns it from here
        return *m_cache.object(page);
    }

    const PreparedReport &m_report; // the view's
    PageView &m_view;
    int m_page = 0;
    double m_scale = 1.0;
    QCache<int, QImage> m_cache{4}; // cost 1 per page
};

PageView::PageView(PreparedReport report, QWidget *parent)
    : QScrollArea(parent), m_report(std::move(report)), m_canvas(new PageCanvas(m_report, *this))
{
    setWidget(m_canvas);
    setAlignment(Qt::AlignCenter);
    setBackgroundRole(QPalette::Dark);
    setFocusPolicy(Qt::StrongFocus);
    applyZoom();
}

PageView::~PageView() = default;

void PageView::setReport(PreparedReport report)
{
    m_report = std::move(report);
    m_canvas->reportChanged();
    const int page = std::clamp(m_canvas->page(), 0, pageCount() - 1);
    if (page != m_canvas->page()) {
        m_canvas->setPage(page);
        emit pageChanged(page);
    }
}

int PageView::page() const { return m_canvas->page(); }

QWidget *PageView::pageWidget() const { return m_canvas; }

void PageView::setPage(int page)
{
    page = std::clamp(page, 0, pageCount() - 1);
    verticalScrollBar()->setValue(0);
    if (page == m_canvas->page())
        return;
    m_canvas->setPage(page);
    emit pageChanged(page);
}

void PageView::setZoom(double zoom)
{
    m_fit = Fit::None;
    m_zoom = std::clamp(zoom, MinZoom, MaxZoom);
    applyZoom();
}

void PageView::zoomIn() { setZoom(m_zoom * ZoomStep); }

void PageView::zoomOut() { setZoom(m_zoom / ZoomStep); }

void PageView::fitWidth()
{
    m_fit = Fit::Width;
    applyZoom();
}

void PageView::fitPage()
{
    m_fit = Fit::Page;
    applyZoom();
}

void PageView::applyZoom()
{
    // 100 % is the paper's real size on this screen.
    const double screenScale = logicalDpiX() / ReportTemplate::DesignDpi;
    const QSize room = maximumViewportSize() - QSize(24, 24);
    const double widthZoom = room.width() / (ReportTemplate::PageWidth * screenScale);
    const double heightZoom = room.height() / (ReportTemplate::PageHeight * screenScale);
    if (m_fit == Fit::Width)
        m_zoom = widthZoom;
    else if (m_fit == Fit::Page)
        m_zoom = std::min(widthZoom, heightZoom);
    m_zoom = std::clamp(m_zoom, MinZoom, MaxZoom);
    m_canvas->setScale(m_zoom * screenScale);
}

void PageView::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    if (m_fit != Fit::None)
        applyZoom();
}
