#pragma once

#include "link/monitor/parse/Counters.h"

#include <QHash>
#include <QString>

// What monitoring remembers about one half-set of the work list between its polls, so that the journal
// reports changes instead of every reading. A reset memory is as after the program's start: counters never
// read, no state text known, every Ethernet port passing data.
namespace rc::link::parse {

class HalfSetMemory
{
public:
    static constexpr int MaxCounterKind = 40;
    static constexpr int MaxStateKind = 120;
    static constexpr int MaxColumn = 120;
    static constexpr int EthernetColumns = 64;

    // Forgets everything (the half-set left its slot, or a new one took it).
    void reset();

    // The counter cell of a kind (0..40) and column (0..120); null when either is out of range.
    CounterCell* counter(int counterKind, int column);
    // The state text last reported for a kind (0..120) and column (0..120); empty when none.
    QString stateText(int stateKind, int column) const;
    // Stores it; ignored when either is out of range.
    void setStateText(int stateKind, int column, const QString& text);

    // The data transmission state text of an Ethernet port column (0..63).
    QString ethernetState(int portColumn) const;
    void setEthernetState(int portColumn, const QString& text);
    // The receive and transmit texts of a tract (column 0..63) bound to a port (column 0..63).
    QString ethernetReceive(int portColumn, int tractColumn) const;
    QString ethernetTransmit(int portColumn, int tractColumn) const;
    void setEthernetTract(int portColumn, int tractColumn, const QString& receive, const QString& transmit);

    // True when nothing has been remembered since the last reset.
    bool isClear() const;

private:
    static int key(int a, int b) { return a * 1024 + b; }

    // Cells are kept only once touched; a missing cell is a reset one.
    QHash<int, CounterCell> m_counters;
    QHash<int, QString> m_stateTexts;
    QHash<int, QString> m_ethernetStates;
    QHash<int, QString> m_ethernetReceive;
    QHash<int, QString> m_ethernetTransmit;
};

} // namespace rc::link::parse
