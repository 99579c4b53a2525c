#pragma once

#include "alias_registry.h"
#include "report_export.h"
#include "review_mode.h"
#include "selection.h"

#include <QString>
#include <QStringList>

#include <optional>

// The batch command's command line.
struct BatchOptions {
    Movement movement = Movement::Sales;
    int from = 0;
    int to = 0;
    QString alias = DefaultAlias;
    QString output;
    std::optional<ExportFormat> format;
    ReviewMode review = ReviewMode::Off;
    QStringList efdFiles; // EFD-Contribuições files to reconcile with (--efd, repeatable)
    bool quiet = false;
    bool help = false;
    bool version = false;
    bool check = false;   // examine the alias instead of writing a report
    bool noCache = false; // no copy of Paradox tables kept between runs
    QString error;        // the first fault found, empty when the line is good

    static BatchOptions parse(const QStringList &arguments);
    static QString usage();
    // A start after the end selects nothing: worth a word to whoever typed it.
    bool periodReversed() const { return from > to; }
    // Dates as the window would display them, for the period heading.
    FixedSelection selection() const;
};
