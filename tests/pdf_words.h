#pragma once

#include <QRectF>
#include <QString>
#include <QXmlStreamReader>

#include "tool_output.h"

#include <vector>

// Words of a PDF with their boxes in points, as `pdftotext -bbox` sees them.
struct PdfWord {
    int page;
    QString text;
    QRectF box;
};

inline std::vector<PdfWord> pdfWords(const QString &pdf)
{
    std::vector<PdfWord> words;
    QXmlStreamReader xml(runTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")}));
    int page = -1;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("page")) {
            ++page;
        } else if (xml.name() == QLatin1String("word")) {
            const auto a = xml.attributes();
            const QRectF box(QPointF(a.value("xMin").toDouble(), a.value("yMin").toDouble()),
                             QPointF(a.value("xMax").toDouble(), a.value("yMax").toDouble()));
            words.push_back({page, xml.readElementText(), box});
        }
    }
    return words;
}
