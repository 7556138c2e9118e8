#pragma once

#include "journal/JournalFilter.h"
#include "link/monitor/MonitoringEngine.h"

#include <QList>
#include <QObject>
#include <QPointer>

namespace rc::link {
class RequestBoard;
struct WindowRecord;
} // namespace rc::link

namespace rc::shell {
class EngineBridge;
class ShellApplication;
struct ShellContext;
} // namespace rc::shell

namespace rc::journal {

class TfmFilter;
class TfmSelectDate;
class TfmStatistics;

// The journal windows of the program: "Статистика" (the tool button: the journal as an MDI child, or the open
// journal window brought forward) and "Статистика за период" (the tray menu: any open journal window closes
// and a new one opens as a free window, with the tray icon hidden while it shows), both after right 5; the
// filter that lives for the whole run, edited in "Фильтр"; the cleaning window and its request, carried out
// by the monitoring engine on its own connection (the cleaner is installed into the engine through the
// bridge). Every journal window follows the rows either journal writer adds.
//
// Make it before ShellApplication::start(); it takes the frame's actions once the shell has started.
class JournalWindows : public QObject
{
    Q_OBJECT
public:
    JournalWindows(rc::shell::ShellApplication& shell, rc::shell::EngineBridge* engine,
                   QObject* parent = nullptr);
    ~JournalWindows() override;

    // The journal cleaning as the monitoring engine carries it out: the request from the window's payload,
    // the result (an error text, the rows removed) written back into it on the board.
    static rc::link::MonitoringEngine::JournalCleaner cleaner(rc::link::RequestBoard& board);

    // The journal window as an MDI child (the open one brought forward) or as a free window (the open ones
    // closed first), with the current filter; null when the database refused it.
    TfmStatistics* openJournal(bool asChild);
    // The open journal windows, oldest first.
    QList<TfmStatistics*> windows() const;
    // "Фильтр" for the journal windows.
    void editFilter();
    // "Очистить статистику": the cleaning window with both dates today.
    void openCleaning();

    JournalFilter& filter() { return m_filter; }
    TfmFilter* filterDialog() const;
    TfmSelectDate* cleaningWindow() const;

private:
    void initFilter();
    void onStarted();
    void onRecord(const rc::link::WindowRecord& record);
    void onCleaningRequested();
    void onCleaningCancelled();
    void finishCleaning(const QString& error);
    TfmStatistics* makeWindow();

    rc::shell::ShellApplication& m_shell;
    rc::shell::ShellContext& m_ctx;
    JournalFilter m_filter;
    bool m_filterReady = false;
    bool m_connected = false;
};

} // namespace rc::journal
