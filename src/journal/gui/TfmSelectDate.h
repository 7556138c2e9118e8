#pragma once

#include "shell/CenteredPanelDialog.h"

#include <QDateEdit>
#include <QDialog>

class QGroupBox;
class QPushButton;
class QRadioButton;

namespace rc::shell {
class MessageService;
}

namespace rc::journal {

struct CleaningRequest;

// A date picker that takes no typed keys: dates are picked from its calendar (Tab, Enter and Escape still
// work, and F4 or Alt+Down open the calendar).
class PickedDateEdit : public QDateEdit
{
    Q_OBJECT
public:
    explicit PickedDateEdit(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// "Очистка журнала событий": the whole journal ("Очистить весь журнал", the default) or a period ("Очистить
// за период", "С" and "по" under "Период"); "Очистить" asks "Хотите очистить?" and then emits requested();
// "Отменить" closes. Stays on top; the cleaning itself is done by the monitoring engine, which closes the
// window when it has finished (finishCleaning()). Closing it before that cancels the request.
class TfmSelectDate : public rc::shell::CenteredPanelDialog
{
    Q_OBJECT
public:
    static QString caption()
    {
        return QStringLiteral("Центр управления \"Магистраль-N4\" - <Очистка журнала событий>");
    }

    explicit TfmSelectDate(rc::shell::MessageService& messages, QWidget* parent = nullptr);

    // Shows the window with the whole journal chosen and both dates today.
    void showFor(const QDate& today);
    // The request as chosen now (the user is filled by the caller).
    CleaningRequest request() const;
    // Whether a confirmed request waits for the engine.
    bool isPending() const { return m_pending; }
    // The engine has cleaned the journal: the request is over and the window closes.
    void finishCleaning();

    QRadioButton* allButton() const { return m_all; }
    QRadioButton* periodButton() const { return m_period; }
    QDateEdit* fromEdit() const { return m_from; }
    QDateEdit* toEdit() const { return m_to; }
    QPushButton* cleanButton() const { return m_clean; }

    // "Очистить".
    void clean();

signals:
    // The operator confirmed a cleaning.
    void requested();
    // The window closed before the engine took the request.
    void cancelled();

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void updatePeriod();
    void warnIfReversed();

    rc::shell::MessageService& m_messages;
    QRadioButton* m_all;
    QRadioButton* m_period;
    QGroupBox* m_periodBox;
    PickedDateEdit* m_from;
    PickedDateEdit* m_to;
    QPushButton* m_clean;
    bool m_pending = false;
};

} // namespace rc::journal
