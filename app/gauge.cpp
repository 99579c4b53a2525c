#include "gauge.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>

#include <algorithm>

Gauge::Gauge(QWidget *parent) : QWidget(parent) {}

Gauge::~Gauge() { setBusy(false); }

void Gauge::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    if (busy)
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}

int Gauge::percentDone() const
{
    if (m_maximum <= 0)
        return 0;
    return int(qint64(m_position) * 100 / m_maximum);
}

QString Gauge::text() const { return QStringLiteral("%1%").arg(percentDone()); }

void Gauge::setMaximum(int maximum)
{
    m_maximum = std::max(0, maximum);
    m_position = std::min(m_position, m_maximum);
    update();
}

void Gauge::setPosition(int position)
{
    const int clamped = std::clamp(position, 0, m_maximum);
    if (clamped == m_position)
        return;
    const int before = percentDone();
    m_position = clamped;
    if (percentDone() != before)
        update();
}

void Gauge::advance()
{
    if (m_position < m_maximum)
        setPosition(m_position + 1);
}

void Gauge::processEvents()
{
    if (m_sinceEvents.isValid() && m_sinceEvents.elapsed() < EventInterval)
        return;
    QCoreApplication::processEvents();
    m_sinceEvents.start();
}

void Gauge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect inner = rect().adjusted(1, 1, -1, -1);
    painter.fillRect(rect(), Qt::white);
    painter.setPen(Qt::black);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));

    const int filled = m_maximum > 0 ? int(qint64(inner.width()) * m_position / m_maximum) : 0;
    const QRect bar(inner.left(), inner.top(), filled, inner.height());
    painter.fillRect(bar, Qt::black);

    // The text is black over the white part and white over the bar.
    const QString label = text();
    painter.setClipRect(inner.adjusted(filled, 0, 0, 0));
    painter.setPen(Qt::black);
    painter.drawText(inner, Qt::AlignCenter, label);
    painter.setClipRect(bar);
    painter.setPen(Qt::white);
    painter.drawText(inner, Qt::AlignCenter, label);
}
