#pragma once

#include "shell/CenteredPanelDialog.h"

#include <QDialog>
#include <QStringList>
#include <QWidget>

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;

namespace rc::shell {

// Places a window (before it is shown) centred on another one, or on the screen when that one is not shown,
// and inside the screen's available area.
void centreOn(QWidget* window, const QWidget* over);

// "Ошибки": a window that stays on top with a memo of error lines, "Очистить" and "Закрыть".
// The memo is emptied when cleared or closed.
class TfmErrors : public QWidget
{
    Q_OBJECT
public:
    explicit TfmErrors(QWidget* parent = nullptr);

    void append(const QString& line);
    QString text() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QPlainTextEdit* m_memo;
};

// "Предупреждение": a memo shown top-most without taking the focus.
class TfmInformation : public QWidget
{
    Q_OBJECT
public:
    explicit TfmInformation(QWidget* parent = nullptr);

    void setLines(const QStringList& lines);
    QString text() const;

private:
    QPlainTextEdit* m_memo;
};

// "Сброс": a check list of reset commands with "Все" (ticks every entry), "ОК" and "Закрыть".
class TfmBreak : public CenteredPanelDialog
{
    Q_OBJECT
public:
    explicit TfmBreak(QWidget* parent = nullptr);

    // Replaces the entries; all unticked.
    void setEntries(const QStringList& entries);
    QStringList checkedEntries() const;
    void checkAll();
    QListWidget* list() const { return m_list; }

private:
    QListWidget* m_list;
};

// "Загрузка идет": a gauge; the window given as `blocked` is disabled while this one is shown.
class TfmProgress : public QDialog
{
    Q_OBJECT
public:
    explicit TfmProgress(QWidget* blocked, QWidget* parent = nullptr);

    QProgressBar* gauge() const { return m_gauge; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* m_blocked;
    QProgressBar* m_gauge;
};

// "О программе".
class TfmAbout : public QDialog
{
    Q_OBJECT
public:
    explicit TfmAbout(QWidget* parent = nullptr);
};

// The start-up splash: border-less and centred, caption "Загружается RavenShell", the label
// "ЦУ "Магистраль-N4" версия 2.7", a picture and a progress bar up to 44.
class TfSplash : public QWidget
{
    Q_OBJECT
public:
    static constexpr int steps = 44;

    explicit TfSplash(QWidget* parent = nullptr);

    void advance();
    int position() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QProgressBar* m_bar;
};

} // namespace rc::shell
