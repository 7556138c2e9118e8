/*
 * Stores one half-set's memory in five hashes, each keyed by a pair packed as a * 1024 + b; for
 * example, kind 5 and column 7 give 5127. Each accessor range-checks its arguments first, and
 * ignores an out-of-range store or answers an out-of-range read with an empty text or null.
 * Missing entries read as reset defaults: empty state texts and, for Ethernet, data passing,
 * received and sent. A cleared memory therefore needs no filling.
 */
#include "link/monitor/parse/HalfSetMemory.h"

#include "link/monitor/parse/EventTexts.h"

namespace rc::link::parse {

namespace {

// Inclusive at both ends; callers pass the highest valid value, e.g. EthernetColumns - 1 for
// 0..63.
bool inRange(int value, int max)
{
    return value >= 0 && value <= max;
}

} // namespace

void HalfSetMemory::reset()
{
    // Clearing all five hashes is what makes isClear true again.
    m_counters.clear();
    m_stateTexts.clear();
    m_ethernetStates.clear();
    m_ethernetReceive.clear();
    m_ethernetTransmit.clear();
}

CounterCell* HalfSetMemory::counter(int counterKind, int column)
{
    if (!inRange(counterKind, MaxCounterKind) || !inRange(column, MaxColumn))
        return nullptr;
    // operator[] inserts a default cell on first access, so even a read makes isClear false. The
    // returned pointer may not outlive a later insertion into m_counters, since QHash may rehash.
    return &m_counters[key(counterKind, column)];
}

QString HalfSetMemory::stateText(int stateKind, int column) const
{
    if (!inRange(stateKind, MaxStateKind) || !inRange(column, MaxColumn))
        return QString();
    // value() adds nothing for a missing key and returns an empty text.
    return m_stateTexts.value(key(stateKind, column));
}

void HalfSetMemory::setStateText(int stateKind, int column, const QString& text)
{
    if (!inRange(stateKind, MaxStateKind) || !inRange(column, MaxColumn))
        return;
    m_stateTexts.insert(key(stateKind, column), text);
}

QString HalfSetMemory::ethernetState(int portColumn) const
{
    if (!inRange(portColumn, EthernetColumns - 1))
        return QString();
    // A port with no stored state reads as passing data.
    return m_ethernetStates.value(portColumn, text::EthernetActive);
}

void HalfSetMemory::setEthernetState(int portColumn, const QString& text)
{
    if (inRange(portColumn, EthernetColumns - 1))
        m_ethernetStates.insert(portColumn, text);
}

QString HalfSetMemory::ethernetReceive(int portColumn, int tractColumn) const
{
    if (!inRange(portColumn, EthernetColumns - 1) || !inRange(tractColumn, EthernetColumns - 1))
        return QString();
    return m_ethernetReceive.value(key(portColumn, tractColumn), text::EthernetReceiveData);
}

QString HalfSetMemory::ethernetTransmit(int portColumn, int tractColumn) const
{
    if (!inRange(portColumn, EthernetColumns - 1) || !inRange(tractColumn, EthernetColumns - 1))
        return QString();
    return m_ethernetTransmit.value(key(portColumn, tractColumn), text::EthernetTransmitData);
}

void HalfSetMemory::setEthernetTract(int portColumn, int tractColumn, const QString& receive,
                                     const QString& transmit)
{
    if (!inRange(portColumn, EthernetColumns - 1) || !inRange(tractColumn, EthernetColumns - 1))
        return;
    // Receive and transmit are always stored together, so both hashes hold the same keys.
    m_ethernetReceive.insert(key(portColumn, tractColumn), receive);
    m_ethernetTransmit.insert(key(portColumn, tractColumn), transmit);
}

bool HalfSetMemory::isClear() const
{
    return m_counters.isEmpty() && m_stateTexts.isEmpty() && m_ethernetStates.isEmpty() &&
           m_ethernetReceive.isEmpty() && m_ethernetTransmit.isEmpty();
}

} // namespace rc::link::parse
