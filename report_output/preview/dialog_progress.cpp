#include "dialog_progress.h"

#include <QCoreApplication>
#include <QProgressDialog>

DialogProgressSink::DialogProgressSink(QWidget *parent, const QString &label)
    : m_dialog(new QProgressDialog(label, QStringLiteral("Cancelar"), 0, 0, parent))
{
    m_dialog->setWindowModality(Qt::WindowModal);
    m_dialog->setMinimumDuration(400);
    m_dialog->setAutoClose(false);
    m_dialog->setAutoReset(false);
    m_sinceEvents.start();
}

DialogProgressSink::~DialogProgressSink() { delete m_dialog.data(); }

void DialogProgressSink::setMaximum(int maximum)
{
    m_maximum = maximum;
    m_dialog->setMaximum(maximum);
}

void DialogProgressSink::setPosition(int position)
{
    m_position = position;
    m_dialog->setValue(position);
}

void DialogProgressSink::advance() { ++m_position; }

void DialogProgressSink::processEvents()
{
    // Updating the dialog processes events itself; a few times a second is enough.
    if (m_sinceEvents.elapsed() < 50)
        return;
    m_sinceEvents.restart();
    m_dialog->setValue(std::min(m_position, m_maximum));
    QCoreApplication::processEvents();
}

bool DialogProgressSink::stopRequested() const { return m_dialog && m_dialog->wasCanceled(); }
