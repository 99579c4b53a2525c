#pragma once

#include "progress_sink.h"

#include <QElapsedTimer>
#include <QPointer>

class QProgressDialog;
class QWidget;

// Progress of a long print or save in a window-modal progress dialog whose
// "Cancelar" button asks the job to stop. It appears only if the job lasts.
class DialogProgressSink final : public ProgressSink
{
public:
    DialogProgressSink(QWidget *parent, const QString &label);
    ~DialogProgressSink() override;

    void setMaximum(int maximum) override;
    void setPosition(int position) override;
    void advance() override;
    void processEvents() override;
    bool stopRequested() const override;

private:
    QPointer<QProgressDialog> m_dialog;
    QElapsedTimer m_sinceEvents;
    int m_maximum = 0;
    int m_position = 0;
};
