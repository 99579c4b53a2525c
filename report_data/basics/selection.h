#pragma once

#include <QDate>
#include <QString>

#include <optional>
#include <utility>

// Which documents the report reads: sales or purchases.
enum class Movement { Sales, Purchases };

// A date of the period; none when its editor is empty (the statement then
// compares with the engine's null date).
using PeriodDate = std::optional<QDate>;

// What the user chose, as the report run reads it. The window answers with its
// controls' state and hands a run a FixedSelection taken as the run starts.
class Selection
{
public:
    virtual ~Selection() = default;
    virtual PeriodDate startDate() const = 0;
    virtual PeriodDate endDate() const = 0;
    virtual Movement movement() const = 0;
    virtual QString startText() const = 0; // as displayed; empty when empty
    virtual QString endText() const = 0;
};

// A selection given once, as the batch command and the tests have it.
class FixedSelection final : public Selection
{
public:
    FixedSelection(PeriodDate start, PeriodDate end, Movement movement, QString startText, QString endText)
        : m_start(start),
          m_end(end),
          m_movement(movement),
          m_startText(std::move(startText)),
          m_endText(std::move(endText))
    {}

    PeriodDate startDate() const override { return m_start; }
    PeriodDate endDate() const override { return m_end; }
    Movement movement() const override { return m_movement; }
    QString startText() const override { return m_startText; }
    QString endText() const override { return m_endText; }

private:
    PeriodDate m_start, m_end;
    Movement m_movement;
    QString m_startText, m_endText;
};
