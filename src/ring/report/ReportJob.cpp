/*
 * Writes the ODF document first, into a hidden temporary file beside the target, and then the PDF,
 * into a QSaveFile. Both writers share step() for progress and cancellation. Only after both
 * succeed and no cancel has arrived are the older .odt removed, the temporary file renamed into
 * place and the PDF committed. Any earlier return lets QTemporaryFile and QSaveFile discard what
 * was written. finish() stores the error text before the atomic outcome, so a thread that sees a
 * final outcome also sees its message.
 */
#include "ring/report/ReportJob.h"

#include "ring/report/ReportWriters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

namespace rc::report {

ReportJob::ReportJob(ReportDocument document, QString odtPath, QString pdfPath)
    : m_doc(std::move(document))
    , m_odt(std::move(odtPath))
    , m_pdf(std::move(pdfPath))
{
    m_maximum = std::max(1, m_doc.steps);
    // Each writer calls step() once per block step, so the total is doubled; the floor of 1 keeps
    // the division in step() defined.
    m_total = std::max(1, 2 * m_doc.blockSteps()); // both writers go through every step
}

bool ReportJob::step()
{
    ++m_done;
    // The bar follows the steps done, scaled to the estimate, and reaches its end only when done.
    m_progress.store(std::min<int>(m_maximum - 1, int(qint64(m_done) * m_maximum / m_total)));
    return !m_cancel.load();
}

void ReportJob::run()
{
    auto finish = [this](Outcome outcome, const QString& error = {}) {
        m_error = error;
        if (outcome == Outcome::Done)
            m_progress.store(m_maximum);
        m_outcome.store(outcome);
    };
    const StepFunction step = [this] { return this->step(); };

    // Created in the target's own directory, so the final rename only moves the file within that
    // directory; XXXXXX becomes a unique suffix.
    QTemporaryFile odt(QFileInfo(m_odt).absoluteDir().filePath(QStringLiteral(".report-XXXXXX.odt")));
    if (!odt.open())
        return finish(Outcome::Failed,
                      QStringLiteral("Не удалось создать файл \"%1\": %2").arg(m_odt, odt.errorString()));
    // Closed so the writer can open the path itself; autoRemove still deletes the file if the job
    // ends early.
    odt.close();
    QString error;
    if (!OdfWriter::write(m_doc, odt.fileName(), step, &error))
        return finish(error.isEmpty() ? Outcome::Cancelled : Outcome::Failed, error);

    QSaveFile pdf(m_pdf);
    if (!pdf.open(QIODevice::WriteOnly))
        return finish(Outcome::Failed,
                      QStringLiteral("Не удалось создать файл \"%1\": %2").arg(m_pdf, pdf.errorString()));
    if (!PdfWriter::write(m_doc, &pdf, step, &error)) {
        pdf.cancelWriting();
        return finish(error.isEmpty() ? Outcome::Cancelled : Outcome::Failed, error);
    }
    // A cancel that arrives after the last step is still honoured before either target is touched.
    if (m_cancel.load()) {
        pdf.cancelWriting();
        return finish(Outcome::Cancelled);
    }
    // QFile::rename does not overwrite, so an existing .odt is removed first.
    if (QFile::exists(m_odt) && !QFile::remove(m_odt))
        return finish(Outcome::Failed, QStringLiteral("Не удалось заменить файл \"%1\".").arg(m_odt));
    if (!odt.rename(m_odt))
        return finish(Outcome::Failed,
                      QStringLiteral("Не удалось записать файл \"%1\": %2").arg(m_odt, odt.errorString()));
    // Keeps the renamed document from being deleted when odt goes out of scope.
    odt.setAutoRemove(false);
    // A temporary file is the owner's only; the document is an ordinary file.
    QFile::setPermissions(m_odt, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    // The PDF replaces its target only now, through QSaveFile's commit.
    if (!pdf.commit())
        return finish(Outcome::Failed,
                      QStringLiteral("Не удалось записать файл \"%1\": %2").arg(m_pdf, pdf.errorString()));
    finish(Outcome::Done);
}

} // namespace rc::report
