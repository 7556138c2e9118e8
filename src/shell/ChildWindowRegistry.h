#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

namespace rc::shell {

// Kinds of child windows that other windows and the monitoring side look up.
enum class ChildKind
{
    Loops,               // ring window; key = ring code (NameRing.kod)
    Briges,              // port matrix window; key = ring code, 0 = not yet bound (never found)
    Adjust,              // device properties window; key = device id, ring = its ring code
    DispDevice,          // half-set information window; key = device id
    SSEL,                // SNCP window; key = its key, 0 never found
    CurrentStatesDevice, // current-states window; key = device id
    Statistics,          // journal window; key = its key
    MonitSost,           // monitoring-state window; key = its key
};

// The open child windows by kind and key. A window registers itself (or is registered by the
// frame) when it is created and leaves the registry by itself when it is destroyed. Look-ups return
// the most recently registered live window that matches, or nullptr.
class ChildWindowRegistry : public QObject
{
    Q_OBJECT
public:
    explicit ChildWindowRegistry(QObject* parent = nullptr);

    void add(QObject* window, ChildKind kind, int key, int ring = 0);
    // Changes the keys of a registered window (for example once a ring has been loaded).
    void setKey(QObject* window, int key);
    void setRing(QObject* window, int ring);
    void remove(QObject* window);
    bool contains(const QObject* window) const;

    // The last live window of the kind with the key. For Briges and SSEL a window whose key is 0
    // is never found; for Adjust a zero argument finds nothing.
    QObject* find(ChildKind kind, int key) const;
    // The last live window of the kind whose ring code is `ring` (a zero argument finds nothing).
    QObject* findByRing(ChildKind kind, int ring) const;
    // Every live window of the kind whose ring code is `ring`, oldest first (none for 0).
    QList<QObject*> windowsOfRing(ChildKind kind, int ring) const;
    // Every live window of the kind, oldest first.
    QList<QObject*> windows(ChildKind kind) const;

    template <class T> T* find(ChildKind kind, int key) const { return qobject_cast<T*>(find(kind, key)); }
    template <class T> QList<T*> windowsOf(ChildKind kind) const
    {
        QList<T*> result;
        for (QObject* w : windows(kind))
            if (T* t = qobject_cast<T*>(w))
                result.append(t);
        return result;
    }

    // The frame's named look-ups.
    QObject* LoopForm(int ringCode) const { return find(ChildKind::Loops, ringCode); }
    QObject* MatrixForm(int ringCode) const { return find(ChildKind::Briges, ringCode); }
    QObject* AdjustForm(int deviceId) const { return find(ChildKind::Adjust, deviceId); }
    QObject* AdjustFormKodloop(int ringCode) const { return findByRing(ChildKind::Adjust, ringCode); }
    QObject* DispForm(int deviceId) const { return find(ChildKind::DispDevice, deviceId); }
    QObject* SSELForm(int key) const { return find(ChildKind::SSEL, key); }
    QObject* CurrentStatesDevice(int deviceId) const
    {
        return find(ChildKind::CurrentStatesDevice, deviceId);
    }
    QObject* StatisticsForm(int key) const { return find(ChildKind::Statistics, key); }
    QObject* MonitSostForm(int key) const { return find(ChildKind::MonitSost, key); }

signals:
    void windowAdded(QObject* window, rc::shell::ChildKind kind);
    void windowRemoved(QObject* window);

private:
    struct Entry
    {
        QPointer<QObject> window;
        ChildKind kind;
        int key;
        int ring;
        QMetaObject::Connection watch;
    };
    Entry* entryOf(const QObject* window);

    QList<Entry> m_entries;
};

} // namespace rc::shell
