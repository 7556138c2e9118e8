// A started control centre (offscreen, real database) with its ring windows, for the tests of the windows a
// half-set or a ring opens from the ring window: the demo ring seeded and its window opened on request.
#pragma once

#include "../shell/ShellFixture.h"
#include "ring/RingWindowManager.h"
#include "ring/TfmLoops.h"
#include "ring/model/DemoRing.h"

#include <QList>
#include <QMdiSubWindow>
#include <QSqlQuery>
#include <QtTest>

struct RingCentreFixture
{
    ShellFixture f{true, false, false};
    rc::ring::RingWindowManager* rings = nullptr;
    rc::ring::TfmLoops* ring = nullptr;
    int kod = 0;
    QList<int> ids; // Узел 1 .. Узел 4

    RingCentreFixture()
    {
        rings = new rc::ring::RingWindowManager(f.ctx(), f.shell.get());
        f.shell->setRingWindows(rings);
        f.shell->start();
    }

    // A set of windows of the control centre (properties, port matrix ...), made and installed.
    template <typename Windows> Windows* installWindows()
    {
        auto* windows = new Windows(f.ctx(), *rings, f.shell.get());
        windows->install();
        return windows;
    }

    // The demo ring in the database: `kod` and its half-sets' ids in ring order.
    void seedDemoRing()
    {
        kod = rc::ring::DemoRing{}.seed(*f.ctx().database);
        QSqlQuery q = f.query(QStringLiteral("select id from devices where loop=? order by device"), {kod});
        while (q.next())
            ids << q.value(0).toInt();
    }
    // The ring's window.
    void openRing() { ring = qobject_cast<rc::ring::TfmLoops*>(rings->openRing(kod)); }

    // Closes the MDI sub-window that holds `w`.
    static void closeSubWindow(QWidget* w)
    {
        auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget());
        QVERIFY(sub);
        sub->close();
    }
};
