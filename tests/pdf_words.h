#pragma once

#include <QFileInfo>
#include <QProcess>
#include <QRectF>
#include <QString>
#include <QXmlStreamReader>

#include <vector>

// Words of a PDF with their boxes in points, as `pdftotext -bbox` sees them.
struct PdfWord {
    int page;
    QString text;
    QRectF box;
};

inline QString runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
#ifdef Q_OS_WIN
    // The Windows build's tests run under Wine, and poppler's tools are the
    // Linux ones: started through Wine's "start /unix", the file by its Unix name.
    QStringList unixArguments;
    for (const QString &argument : arguments) {
        if (!QFileInfo::exists(argument)) {
            unixArguments << argument;
            continue;
        }
        QProcess name;
        name.start(QStringLiteral("winepath.exe"), {QStringLiteral("-u"), argument});
        name.waitForFinished(60000);
        const QString converted = QString::fromUtf8(name.readAllStandardOutput()).trimmed();
        unixArguments << (converted.isEmpty() ? argument : converted);
    }
    process.start(QStringLiteral("start.exe"),
                  QStringList{QStringLiteral("/wait"), QStringLiteral("/unix"), QStringLiteral("/usr/bin/") + program}
                          + unixArguments);
#else
    process.start(program, arguments);
#endif
    process.waitForFinished(120000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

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
