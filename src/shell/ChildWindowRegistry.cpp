/*
 * Keeps a list of open child windows, each tagged with a kind, a key and a ring code, and answers
 * look-ups over that list. add records a window once and ties its destroyed signal to remove, so
 * an entry leaves when its window dies; setKey and setRing retag an entry already there. find and
 * findByRing scan newest first and skip entries whose pointer has gone null, while windows and
 * windowsOfRing return matches oldest first.
 */
#include "shell/ChildWindowRegistry.h"

namespace rc::shell {

namespace {
// For these three kinds the argument 0 is refused before any scan, so a window tagged with key 0
// cannot be returned by find.
bool zeroKeyNeverMatches(ChildKind kind)
{
    return kind == ChildKind::Briges || kind == ChildKind::SSEL || kind == ChildKind::Adjust;
}
} // namespace

ChildWindowRegistry::ChildWindowRegistry(QObject* parent)
    : QObject(parent)
{}

ChildWindowRegistry::Entry* ChildWindowRegistry::entryOf(const QObject* window)
{
    for (Entry& e : m_entries)
        if (e.window == window)
            return &e;
    return nullptr;
}

void ChildWindowRegistry::add(QObject* window, ChildKind kind, int key, int ring)
{
    if (!window)
        return;
    // A window added a second time only has its tags replaced: it keeps one entry and one
    // destroyed connection, and windowAdded is emitted only the first time.
    if (Entry* e = entryOf(window)) {
        e->kind = kind;
        e->key = key;
        e->ring = ring;
        return;
    }
    // The captured raw pointer is only compared in remove, never dereferenced.
    const auto watch = connect(window, &QObject::destroyed, this, [this, window] { remove(window); });
    m_entries.append(Entry{window, kind, key, ring, watch});
    emit windowAdded(window, kind);
}

void ChildWindowRegistry::setKey(QObject* window, int key)
{
    if (Entry* e = entryOf(window))
        e->key = key;
}

void ChildWindowRegistry::setRing(QObject* window, int ring)
{
    if (Entry* e = entryOf(window))
        e->ring = ring;
}

void ChildWindowRegistry::remove(QObject* window)
{
    bool removed = false;
    // Walking backwards keeps removeAt from shifting the indices still to be visited.
    for (qsizetype i = m_entries.size() - 1; i >= 0; --i) {
        // A destroyed window's pointer has already been cleared; drop those entries as well.
        if (m_entries[i].window.isNull() || m_entries[i].window == window) {
            // When remove is called on a live window, this stops its later destruction from
            // calling remove a second time.
            disconnect(m_entries[i].watch);
            m_entries.removeAt(i);
            removed = true;
        }
    }
    // Emitted once, however many entries went, and with the argument pointer, which may point to
    // an object already being destroyed.
    if (removed)
        emit windowRemoved(window);
}

bool ChildWindowRegistry::contains(const QObject* window) const
{
    for (const Entry& e : m_entries)
        if (e.window == window)
            return true;
    return false;
}

QObject* ChildWindowRegistry::find(ChildKind kind, int key) const
{
    if (key == 0 && zeroKeyNeverMatches(kind))
        return nullptr;
    // Scanning from the end returns the most recently added match; an entry whose window is gone
    // is passed over.
    for (qsizetype i = m_entries.size() - 1; i >= 0; --i) {
        const Entry& e = m_entries[i];
        if (e.kind == kind && e.key == key && e.window)
            return e.window;
    }
    return nullptr;
}

QObject* ChildWindowRegistry::findByRing(ChildKind kind, int ring) const
{
    // A ring code of 0 is refused outright, so windows added with the default ring are never found
    // here.
    if (ring == 0)
        return nullptr;
    for (qsizetype i = m_entries.size() - 1; i >= 0; --i) {
        const Entry& e = m_entries[i];
        if (e.kind == kind && e.ring == ring && e.window)
            return e.window;
    }
    return nullptr;
}

QList<QObject*> ChildWindowRegistry::windowsOfRing(ChildKind kind, int ring) const
{
    QList<QObject*> result;
    if (ring == 0)
        return result;
    // The forward scan is what gives the oldest-first order.
    for (const Entry& e : m_entries)
        if (e.kind == kind && e.ring == ring && e.window)
            result.append(e.window);
    return result;
}

QList<QObject*> ChildWindowRegistry::windows(ChildKind kind) const
{
    QList<QObject*> result;
    for (const Entry& e : m_entries)
        if (e.kind == kind && e.window)
            result.append(e.window);
    return result;
}

} // namespace rc::shell
