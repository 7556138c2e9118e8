#pragma once

#include <QMap>
#include <QString>

namespace loader {

// The names the loader shows for board purposes, firmware types and extension boards.
struct NameLists
{
    QMap<int, QString> devices;   // by purpose code
    QMap<int, QString> firmwares; // by firmware type
    QMap<int, QString> boards;    // by extension-board type

    static NameLists defaults();

    QString purpose(int code) const;  // "неизвестно" when not listed
    QString firmware(int type) const; // "Тип неизвестен" when not listed
    QString board(int type) const;    // "Тип неизвестен" when not listed
};

} // namespace loader
