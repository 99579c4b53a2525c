#pragma once

#include "progress_sink.h"

#include <QElapsedTimer>
#include <QWidget>

// A horizontal bar with its percentage written across it, black on white,
// carrying the report run's progress. Pending events are processed at most
// every 20 ms: often enough to repaint and take clicks, rarely enough that a
// large run does not spend its time in the event loop.
class Gauge : public QWidget, public ProgressSink
{
    Q_OBJECT
public:
    explicit Gauge(QWidget *parent = nullptr);
    ~Gauge() override;

    int maximum() const { return m_maximum; }
    int position() const { return m_position; }
    // Whole-number percentage of the maximum, truncated; 0 when the maximum is 0.
    int percentDone() const;
    QString text() const;

    void setMaximum(int maximum) override;
    void setPosition(int position) override; // clamped to 0..maximum
    void advance() override;
    void processEvents() override;
    bool stopRequested() const override { return m_stopRequested; }
    // A busy mouse cursor over the program while the statement runs, as the
    // gauge cannot move before the rows are counted.
    void setBusy(bool busy) override;

    // The window is closing: the run polling this ends at its next row.
    void requestStop() { m_stopRequested = true; }
    void clearStop() { m_stopRequested = false; }

    static constexpr int EventInterval = 20; // ms

    QSize sizeHint() const override { return {369, 19}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_maximum = 100;
    int m_position = 0;
    bool m_stopRequested = false;
    bool m_busy = false;
    QElapsedTimer m_sinceEvents;
};
