#pragma once

#include "efd_reconciliation.h"
#include "review_layout.h"

#include <QLocale>
#include <QString>

#include <span>

// The "Reconciliação" of the review: its columns on the page and in the
// sheet, and the texts of its cells. No painter involved.
namespace ReconciliationLayout {

inline const QString Title = QStringLiteral("Reconciliação");

enum Column {
    Tipo,
    Mes,
    Codigo,
    Descricao,
    Cfop,
    Cst,
    AliqRelatorio,
    AliqEfd,
    Campo,
    Relatorio,
    Filed,
    Diferenca,
    Onde
};

std::span<const ReviewLayout::Column> columns();

// The text of a cell; amounts in R$ with the locale's separators.
QString cell(const EfdReconciliation::Line &line, int column, const QLocale &locale);
// Where in the file and what else the line says, as the last column prints it.
QString whereAndDetail(const EfdReconciliation::Line &line);

} // namespace ReconciliationLayout
