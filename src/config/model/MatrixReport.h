#pragma once

#include "config/model/PortMatrix.h"

#include <QList>
#include <QString>

// The printed plan of a port matrix: a workbook (.xlsx) with one sheet "Матрица потоков": the ring's name
// (defined name "LoopName"), the caption rows (range "Main") and one row per linked port with the half-set,
// its port, the partner half-set and its port (range "Matrix").
namespace rc::config {

class MatrixReport
{
public:
    static QString sheetName() { return QStringLiteral("Матрица потоков"); }
    static QStringList columnCaptions();

    // Writes the workbook; the reason it could not be written, or an empty text.
    static QString write(const QString& path, const QString& ringName, const QList<PlanRow>& rows);
};

} // namespace rc::config
