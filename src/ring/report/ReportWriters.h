#pragma once

#include "ring/report/ReportDocument.h"

#include <QByteArray>
#include <QString>
#include <functional>

class QIODevice;

namespace rc::report {

// Called after every step of a writer (a paragraph, a picture, a table cell); a writer stops as soon
// as it returns false.
using StepFunction = std::function<bool()>;

// The report as an ODF text document (.odt): a zip holding "mimetype" (stored, first),
// content.xml, styles.xml (A4 portrait, 2 cm margins, Times New Roman), meta.xml, the diagram as
// Pictures/*.png and the manifest. Tables have a thin black border on every cell.
class OdfWriter
{
public:
    static QByteArray contentXml(const ReportDocument& doc, const StepFunction& step = {},
                                 bool* stopped = nullptr);
    // Writes the file at `path` (replacing it). False when stopped or failed; `error` then says why
    // (empty when stopped).
    static bool write(const ReportDocument& doc, const QString& path, const StepFunction& step,
                      QString* error);
};

// The report as PDF: A4 portrait, 2 cm margins, laid out by QTextDocument page by page.
class PdfWriter
{
public:
    // False when stopped or failed; `error` then says why (empty when stopped).
    static bool write(const ReportDocument& doc, QIODevice* out, const StepFunction& step, QString* error);
};

} // namespace rc::report
