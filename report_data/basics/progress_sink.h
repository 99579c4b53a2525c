#pragma once

#include <QtGlobal>

// Where a long job reports its progress: the window's gauge, the batch
// command's progress bar, or nothing. Throttling event processing is the
// sink's business; the job calls processEvents() as often as it likes.
class ProgressSink
{
public:
    virtual ~ProgressSink() = default;
    virtual void setMaximum(int maximum) = 0;
    virtual void setPosition(int position) = 0;
    virtual void advance() = 0;
    virtual void processEvents() = 0;
    // Polled between rows: true ends the job cleanly at the next row.
    virtual bool stopRequested() const { return false; }
    // True while the job waits on the database and cannot count rows yet;
    // always ended with false, also when the job stops or fails.
    virtual void setBusy(bool busy) { Q_UNUSED(busy); }
};

// For runs that nobody watches.
class NullProgressSink final : public ProgressSink
{
public:
    void setMaximum(int) override {}
    void setPosition(int) override {}
    void advance() override {}
    void processEvents() override {}
};
