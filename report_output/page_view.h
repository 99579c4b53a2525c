#pragma once

#include <QCache>
#include <QImage>
#include <QWidget>

struct PreparedReport;

// One report page on screen at a given scale. Only the page shown is painted,
// so opening a long report costs the same as a short one; a few recently
// shown pages are kept as images for paging back and forth.
class PageView : public QWidget
{
    Q_OBJECT
public:
    explicit PageView(const PreparedReport &report, QWidget *parent = nullptr);

    void setPage(int page);
    // The report was prepared again (same object, new pages): repaint it.
    void reportChanged();
    int page() const { return m_page; }
    // Design pixels to logical screen pixels.
    void setScale(double scale);
    double scale() const { return m_scale; }
    QSize sizeHint() const override;

signals:
    void pageRendered(int page);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const QImage &imageOf(int page);

    const PreparedReport &m_report;
    int m_page = 0;
    double m_scale = 1.0;
    QCache<int, QImage> m_cache{4};  // cost 1 per page
};
