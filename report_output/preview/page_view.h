#pragma once

#include "prepared_report.h"

#include <QScrollArea>

class PageCanvas;

// The pages of a report on screen: one page at a time, scrolled within the
// view, at a zoom or fitted to the view's width or whole. Only the page shown
// is painted, so opening a long report costs the same as a short one.
class PageView : public QScrollArea
{
    Q_OBJECT
public:
    explicit PageView(PreparedReport report, QWidget *parent = nullptr);
    ~PageView() override;

    const PreparedReport &report() const { return m_report; }
    // The report prepared again (the review option): same page where it still exists.
    void setReport(PreparedReport report);

    int page() const; // 0-based
    int pageCount() const { return m_report.pageCount(); }
    double zoom() const { return m_zoom; } // 1.0 is the page's real size
    // The page as shown, sized to the zoom.
    QWidget *pageWidget() const;

public slots:
    void setPage(int page); // 0-based, clamped
    void setZoom(double zoom);
    void zoomIn();
    void zoomOut();
    void fitWidth();
    void fitPage();

signals:
    void pageChanged(int page);
    void pageRendered(int page);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    enum class Fit { None, Width, Page };
    void applyZoom();

    PreparedReport m_report;
    PageCanvas *m_canvas;
    double m_zoom = 1.0;
    Fit m_fit = Fit::Width;
};
