#pragma once

#include "message_boxes.h"

#include <QStringList>

// The program's message boxes, recorded instead of shown while this lives.
class RecordedBoxes
{
public:
    RecordedBoxes()
    {
        MessageBoxes::hook = [this](QWidget *, MessageBoxes::Kind kind, const QString &message) {
            (kind == MessageBoxes::Kind::Error ? errors : warnings) << message;
        };
    }
    ~RecordedBoxes() { MessageBoxes::hook = {}; }
    RecordedBoxes(const RecordedBoxes &) = delete;
    RecordedBoxes &operator=(const RecordedBoxes &) = delete;

    QStringList errors;
    QStringList warnings;
};
