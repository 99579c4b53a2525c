#include "page_view.h"

#include "report_page.h"
#include "report_template.h"

#include <QPainter>

#include <cmath>

PageView::PageView(const PreparedReport &report, QWidget *parent)
    : QWidget(parent), m_report(report)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PageView::setPage(int page)
{
    page = std::clamp(page, 0, m_report.pageCount() - 1);
    if (page == m_page)
        return;
    m_page = page;
    update();
}

void PageView::reportChanged()
{
    m_cache.clear();
    m_page = std::clamp(m_page, 0, m_report.pageCount() - 1);
    update();
}

void PageView::setScale(double scale)
{
    if (qFuzzyCompare(scale, m_scale))
        return;
    m_scale = scale;
    m_cache.clear();
    resize(sizeHint());
    updateGeometry();
    update();
}

QSize PageView::sizeHint() const
{
    return QSize(int(std::ceil(ReportTemplate::PageWidth * m_scale)),
                 int(std::ceil(ReportTemplate::PageHeight * m_scale)));
}

const QImage &PageView::imageOf(int page)
{
    if (const QImage *cached = m_cache.object(page))
        return *cached;
    const qreal ratio = devicePixelRatioF();
    auto *image = new QImage(sizeHint() * ratio, QImage::Format_RGB32);
    image->setDevicePixelRatio(ratio);
    image->fill(Qt::white);
    QPainter painter(image);
    paintPage(painter, page, m_report, m_scale);
    painter.end();
    m_cache.insert(page, image);
    return *m_cache.object(page);
}

void PageView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), imageOf(m_page));
    emit pageRendered(m_page);
}
