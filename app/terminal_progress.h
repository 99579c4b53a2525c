#pragma once

#include "progress_sink.h"
#include "stop_signals.h"

#include <QElapsedTimer>
#include <QString>

// A progress bar on stderr (percentage, rows, elapsed time), drawn only when
// stderr is a terminal, so scheduled jobs and pipes get nothing. A stop
// signal stops the job it follows.
class TerminalProgress final : public ProgressSink
{
public:
    TerminalProgress(bool wanted, const StopSignals &stop);

    void setStage(const QString &stage);
    void finish();

    void setMaximum(int maximum) override;
    void setPosition(int position) override;
    void advance() override;
    void processEvents() override;
    bool stopRequested() const override { return m_stop.received() != 0; }

private:
    void draw();

    bool m_enabled;
    const StopSignals &m_stop;
    QString m_stage;
    int m_maximum = 0;
    int m_position = 0;
    bool m_drawn = false;
    QElapsedTimer m_elapsed;
    QElapsedTimer m_sinceDraw;
};
