/*
 * Keeps one window per registered type and creates it either in its stage or on first request.
 * instance and createStage both append each new window to m_created, which destroyAll empties
 * newest first. Because windows are held through QPointer, one deleted elsewhere reads as null.
 */
#include "shell/KeptWindows.h"

namespace rc::shell {

KeptWindows::~KeptWindows()
{
    destroyAll();
}

QWidget* KeptWindows::instance(std::type_index type, bool create)
{
    for (Entry& e : m_entries) {
        if (e.type != type)
            continue;
        // A window deleted elsewhere has a null QPointer, so a creating lookup makes a new one.
        if (!e.window && create) {
            e.window = e.factory();
            m_created.append(e.window);
        }
        return e.window;
    }
    return nullptr;
}

void KeptWindows::createStage(Stage stage, const std::function<void()>& afterEach)
{
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].stage != stage || m_entries[i].window)
            continue;
        QWidget* window = m_entries[i].factory();
        m_entries[i].window = window;
        m_created.append(window);
        if (afterEach)
            afterEach();
    }
}

int KeptWindows::count(Stage stage) const
{
    int n = 0;
    for (const Entry& e : m_entries)
        if (e.stage == stage)
            ++n;
    return n;
}

void KeptWindows::destroyAll()
{
    while (!m_created.isEmpty()) {
        QPointer<QWidget> window = m_created.takeLast();
        // A window already deleted elsewhere gives nullptr here, and deleting nullptr does
        // nothing.
        delete window.data();
    }
}

} // namespace rc::shell
