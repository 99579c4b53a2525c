#include "message_boxes.h"

#include <QMessageBox>

MessageBoxes::Hook MessageBoxes::hook;

void MessageBoxes::show(Kind kind, const QString &message)
{
    if (hook) {
        hook(m_parent, kind, message);
        return;
    }
    if (kind == Kind::Error)
        QMessageBox::critical(m_parent, Title, message);
    else
        QMessageBox::warning(m_parent, Title, message);
}
