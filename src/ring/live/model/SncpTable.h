#pragma once

#include "link/Names.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <array>

// The SNCP state of the tracts of one half-set as the database stores it (LinkSetup: working and protection
// channels, protection mode, selected path, loop-back) and as the SNCP window starts from. No widgets.
namespace rc::ring::live {

// The protection mode list's texts by index: "отсутствует", "статический", "динамический", "ручной".
const QStringList& protectionModeTexts();
// The selection list's texts by index: "основной", "резервный".
const QStringList& selectionTexts();
// What a loop-back tract shows in both lists.
QString loopBackText();
// The mode index of a stored text (-1 for another text).
int protectionModeIndex(const QString& text);

struct SncpTract
{
    bool known = false; // a row of this half-set describes the tract
    bool we = true;
    int w = 0;
    int p = 0; // protection channel; 0 = none
    QString prmd;
    bool ssel = true; // working path selected
    bool loopBack = false;

    // What the window starts with.
    bool modeEnabled() const { return p != 0 && !loopBack; }
    bool selectionEnabled() const { return modeEnabled() && modeIndex() > 0; }
    int modeIndex() const; // 0 when there is no protection channel or the text is unknown
    int selectionIndex() const { return ssel ? 0 : 1; }
};

// The 63 tracts of a half-set, by board 1..3 and number 1..21.
class SncpTable
{
public:
    SncpTract& at(int board, int n) { return m_tracts[index(board, n)]; }
    const SncpTract& at(int board, int n) const { return m_tracts[index(board, n)]; }

    // Port rows of every plate except the Ethernet kinds (6, 7), then the stream rows (plateto = 1).
    // Throws rc::db::DbError.
    static SncpTable load(const QSqlDatabase& db, int ring, int device);

    // What the window stores when the half-set has saved: per tract its mode text and whether the working
    // path is selected; loop-back tracts are left out.
    struct Stored
    {
        int board = 0;
        int n = 0;
        QString prmd;
        bool ssel = true;
    };
    // Throws rc::db::DbError.
    static void save(const QSqlDatabase& db, int ring, int device, const QList<Stored>& tracts);

private:
    static std::size_t index(int board, int n) { return std::size_t((board - 1) * 21 + (n - 1)); }
    std::array<SncpTract, 63> m_tracts{};
};

} // namespace rc::ring::live
