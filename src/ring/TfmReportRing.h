#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class QComboBox;
class QProgressBar;
class QPushButton;
class QThread;
class QTimer;
class QUrl;

namespace rc::report {
class ReportJob;
}

namespace rc::shell {
struct ShellContext;
}

namespace rc::ring {

class TfmLoops;

// "Печать": the ring report. The list "Устройство" offers "Все" (the whole ring) and every live
// half-set of the ring by name; "Печать" asks where to save the document, journals the report and
// writes it as an ODF text document and as PDF in a worker thread while the bar moves; at the end the
// window closes and offers to open the document. "Отмена" closes the idle window; while a report is
// made it asks first and then stops it, leaving no file behind.
class TfmReportRing : public QDialog
{
    Q_OBJECT
public:
    // Cancel state (the tag of "Отмена"): 0 running normally, 1 cancel requested, 2 cancelled.
    enum CancelState
    {
        NotCancelled = 0,
        CancelRequested = 1,
        Cancelled = 2
    };
    using Opener = std::function<bool(const QUrl&)>;

    explicit TfmReportRing(rc::shell::ShellContext& ctx, QWidget* parent = nullptr);
    ~TfmReportRing() override;

    // Fills the list for the window's ring, chooses "Все", clears the cancel state and the bar and shows
    // the window modally; then, when a report was made, offers to open it.
    void openFor(TfmLoops& window);
    // Fills the list and resets the window without showing it.
    void prepare(TfmLoops& window);

    // "Печать" and "Отмена".
    void BtPrintClick();
    void BtCancelClick();

    bool running() const { return m_thread != nullptr; }
    int cancelState() const { return m_cancelState; }
    // The files of the last report made (empty when none was made).
    QString odtFile() const { return m_odtMade; }
    QString pdfFile() const { return m_pdfMade; }
    // How a made document is opened (QDesktopServices::openUrl unless replaced).
    void setOpener(Opener opener) { m_opener = std::move(opener); }

    QComboBox* list() const { return m_list; }
    QProgressBar* bar() const { return m_bar; }
    QPushButton* printButton() const { return m_print; }
    QPushButton* cancelButton() const { return m_cancel; }

signals:
    // A report has ended: made (true) or not (false).
    void reportEnded(bool made);

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void finishReport();
    void setIdle(bool idle);

    rc::shell::ShellContext& m_ctx;
    QPointer<TfmLoops> m_window;
    int m_ring = 0;
    int m_cancelState = NotCancelled;
    QComboBox* m_list;
    QProgressBar* m_bar;
    QPushButton* m_print;
    QPushButton* m_cancel;
    QTimer* m_tick;
    std::unique_ptr<rc::report::ReportJob> m_job;
    QThread* m_thread = nullptr;
    QString m_odtMade;
    QString m_pdfMade;
    Opener m_opener;
};

} // namespace rc::ring
