#pragma once

#include "ring/report/ReportDocument.h"

#include <QString>
#include <atomic>

namespace rc::report {

// Writes one report as an ODF text document and as PDF. run() may be called in a worker thread while
// another thread reads progress() and calls cancel(). Both files appear only when both are complete:
// a cancelled or failed job leaves neither file nor any temporary file behind (an older file of the
// same name stays as it was).
class ReportJob
{
public:
    enum class Outcome
    {
        Running,
        Done,
        Cancelled,
        Failed
    };

    ReportJob(ReportDocument document, QString odtPath, QString pdfPath);

    void run();
    void cancel() { m_cancel.store(true); }

    // 0..maximum(): the document's estimated steps (at least 1).
    int progress() const { return m_progress.load(); }
    int maximum() const { return m_maximum; }
    Outcome outcome() const { return m_outcome.load(); }
    // Why the job failed (after run()).
    QString error() const { return m_error; }

    const QString& odtPath() const { return m_odt; }
    const QString& pdfPath() const { return m_pdf; }

private:
    bool step();

    ReportDocument m_doc;
    QString m_odt;
    QString m_pdf;
    int m_maximum = 1;
    int m_total = 1;
    int m_done = 0;
    std::atomic<int> m_progress{0};
    std::atomic<bool> m_cancel{false};
    std::atomic<Outcome> m_outcome{Outcome::Running};
    QString m_error;
};

} // namespace rc::report
