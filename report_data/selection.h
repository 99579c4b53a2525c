#pragma once

#include "calendar_date.h"

#include <QString>

// What the user chose: read by the report run while it runs, so the window can
// answer with its controls' current state (the date texts are read after the fold).
class Selection
{
public:
    virtual ~Selection() = default;
    virtual int startDate() const = 0;     // day number, CalendarDate::NullDate when empty
    virtual int endDate() const = 0;
    virtual int movementIndex() const = 0; // 0 sales, anything else purchases
    virtual QString startText() const = 0; // as displayed; empty when empty
    virtual QString endText() const = 0;
};

// A selection given once, as the batch command and the tests have it.
class FixedSelection final : public Selection
{
public:
    FixedSelection(int start, int end, int movement, QString startText, QString endText)
        : m_start(start), m_end(end), m_movement(movement),
          m_startText(std::move(startText)), m_endText(std::move(endText)) {}

    int startDate() const override { return m_start; }
    int endDate() const override { return m_end; }
    int movementIndex() const override { return m_movement; }
    QString startText() const override { return m_startText; }
    QString endText() const override { return m_endText; }

private:
    int m_start, m_end, m_movement;
    QString m_startText, m_endText;
};
