#pragma once

#include "ringsim/Ring.h"

#include <QJsonObject>
#include <QString>
#include <memory>

// The scenario file and the state objects of the control interface (format in sim/README.md).
namespace rc::ringsim {

// A ring with its half-sets from its scenario description.
std::unique_ptr<Ring> ringFromJson(const QJsonObject& json, qint64 now, QString* error);
// Changes a ring's address, port, timing and faults; only the keys present change.
bool applyRing(Ring& ring, const QJsonObject& json, QString* error);
// Changes a half-set; only the keys present change. Settings, links and status given this way hold in every
// configuration layer, as if they had always been so ("pending" and "pendingLinks" only touch the pending
// changes).
bool applyHalfSet(HalfSet& halfSet, const QJsonObject& json, qint64 now, QString* error);

QJsonObject halfSetState(HalfSet& halfSet, qint64 now);
// The three configuration layers of a half-set: "pending", "committed" (the working configuration) and
// "saved" (permanent memory), each with its "values" and its "links".
QJsonObject halfSetLayers(const HalfSet& halfSet);
QJsonObject ringState(Ring& ring, qint64 now);

} // namespace rc::ringsim
