#pragma once

#include <QString>

// The two heading texts the report run hands to the report: the movement
// heading (label RLLabel13) and the period heading (label RLLabel46).
struct ReportHeadings {
    QString movement = QStringLiteral("Ref.:");
    QString period = QStringLiteral("Ref.:");
};
