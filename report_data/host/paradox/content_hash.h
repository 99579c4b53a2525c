#pragma once

#include <QByteArray>
#include <QtGlobal>

class QIODevice;

// A 128-bit digest of everything a device holds from its current position
// on, fast enough to run over a table file before every report (several GB
// a second): two files with the same digest hold the same bytes, for any
// change made by accident or by a program saving records. Not meant to resist
// someone forging a collision on purpose. Empty when the device fails to read.
// `length` bytes at most; all that is left when negative.
QByteArray contentHash(QIODevice &device, qint64 length = -1);
