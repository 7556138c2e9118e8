/*
 * Builds byte texts of half-set replies for parser tests. esc ends a line, reply assembles the
 * echo, the serial-prefixed lines and the prompt, and samples::replies lists well-formed replies
 * for a chosen serial. randomText concatenates fragments drawn from pieces(), and mutate perturbs
 * a text with inserts, removals, byte replacements, repeats and extra '>' characters. The random
 * functions draw only from the generator passed in, so a seeded generator gives the same texts
 * again.
 */
#pragma once

// Replies of half-sets to the polling commands, worded as the ring simulator words them, and random texts
// built from their pieces, for the tests and the fuzz target of the parsers.

#include <QByteArray>
#include <QList>
#include <QRandomGenerator>

// Reply texts as a half-set writes them: every line ended by ESC and "E", the prompt after the reply.
inline QByteArray esc(const QByteArray& line)
{
    // The literal is split because a hex escape takes every following hex digit. Written as one
    // literal, "\x1bE" would read the E as part of the escape instead of a separate letter.
    return line + "\x1b"
                  "E";
}
// The echo of a command, the addressed reply lines and the prompt.
inline QByteArray reply(const QByteArray& command, const QByteArray& serial, const QList<QByteArray>& lines)
{
    // Example: reply("c2rd", "100001", {"C2RD REPORT", "WEST=2"}) gives c2rd ESC E, then 100001:
    // C2RD REPORT ESC E, then WEST=2 ESC E, then 100001>.
    QByteArray out = esc(command);
    // Only the first line carries the serial and colon; later lines stand bare. With an empty list
    // the text is just the echo and the prompt.
    for (qsizetype i = 0; i < lines.size(); ++i)
        out += esc(i == 0 ? serial + ": " + lines[i] : lines[i]);
    // The prompt is not ended by ESC E, since the half-set waits there for the next command.
    return out + serial + ">";
}

namespace samples {

// Each entry is one complete reply. Some carry a refusal line such as CHANNEL NOT CONNECTED or
// RECORD NOT FOUND in place of a report. The last three are built by hand: a conn echo answered by
// another serial's prompt; a conn echo with the not-available line, ended by the fixed prompt
// 100001> whatever s is; and an empty echo followed by a serial line with extra spaces after the
// colon.
inline QList<QByteArray> replies(const QByteArray& s = "100001")
{
    return {
        reply("oerr w", s, {"OERR REPORT", "WEST=12\tTIME=3600"}),
        reply("oerr", s, {"OERR REPORT", "WEST=12\tTIME=3600", "EAST=0\tTIME=3600"}),
        reply("c2rd w", s, {"C2RD REPORT", "WEST=2"}),
        reply("c2rd", s, {"C2RD REPORT", "WEST=2", "EAST=5"}),
        reply("svew", s,
              {"SVIEW REPORT", "SYNCHRONIZED BY WEST OPTIC RECEIVER",
               "SOURCES BY PRIORITY:", "\tWEST OPTIC RECEIVER", "\tINTERNAL GENERATOR"}),
        reply("svew", s, {"SVIEW REPORT", "SYNCHRONIZED BY TRAKT C2.15 RECEIVER", "SOURCES BY PRIORITY:"}),
        reply("j0rd w", s,
              {"J0RD REPORT", "WAITING WEST=\"ABC            \"", "RECEIVE WEST=\"ABC            \""}),
        reply("j0rd", s,
              {"J0RD REPORT", "WAITING WEST=12", "RECEIVE WEST=12", "WAITING EAST=\"N4 1           \"",
               "RECEIVE EAST=\"WRONG          \""}),
        reply("j1rd e", s, {"J1RD REPORT", "WAITING EAST=7", "RECEIVE EAST=0"}),
        reply("v3rd w", s, {"V3RD REPORT", "WAITING WEST=1", "RECEIVE WEST=1"}),
        reply("v3er w", s, {"V3ER REPORT", "W.100=0\tTIME=50", "W.200=4\tTIME=50", "W.300=0\tTIME=50"}),
        reply("v3er e.200", s, {"V3ER REPORT", "E.200=9\tTIME=70"}),
        reply("v3b8 e", s, {"V3B8 REPORT", "EAST=3\tTIME=80"}),
        reply("v3tr", s, {"V3TR REPORT", "WEST WAITING 22 RECEIVED 22", "EAST WAITING 22 RECEIVED 7"}),
        reply("trer C1.5", s,
              {"TRER REPORT C1.5", "BIP2=1\tTIME=10", "LLE=0\tTIME=10", "RLE=0\tTIME=10", "REI=0\tTIME=10",
               "RFI=0\tTIME=10", "RDI=2\tTIME=10", "J2=0\tTIME=10", "LOS=0\tTIME=10", "LOF=0\tTIME=10",
               "AIS=0\tTIME=10"}),
        reply("trer C2.12", s, {"TRER REPORT C2.12", "BIP2=0\tTIME=10", "RDI=0\tTIME=10"}),
        reply("trer C3.1", s, {"FEATURE NOT SUPPORTED"}),
        reply("j2rd C1.5", s,
              {"J2RD REPORT C1.5", "WAITING \"UZEL1          \"", "WORK W.111=\"UZEL2          \"",
               "PROTECT E.111=\"UZEL2          \""}),
        reply("j2rd C1.6", s, {"J2RD REPORT C1.6", "WAITING 0", "WORK W.112=0"}),
        reply("j2rd C1.7", s, {"CHANNEL NOT CONNECTED"}),
        reply("vcrd C1.5", s, {"VCRD REPORT C1.5", "WAITING=2", "WORK=2", "PROTECT=2"}),
        reply("vcrd C1.9", s, {"CHANNEL NOT CONNECTED"}),
        reply("ssel C1.5", s, {"SSEL REPORT: SNSP FOR C1.5 SELECTED TO WORK"}),
        reply("ssel C2.10", s, {"SSEL REPORT: SNSP FOR C2.10 SELECTED TO PROTECT"}),
        reply("ests ETH2.1", s,
              {"ESTS REPORT ETH2.1", "DATA TRANSMIT IS ACTIVE", "C2.1: RXT=DATA TXT=DATA",
               "C2.2: RXT=TEST TXT=DATA"}),
        reply("ests ETH2.2", s, {"ESTS REPORT ETH2.2", "DATA TRANSMIT IS NOT WORKING"}),
        reply("eerr ETH2.1", s, {"EERR REPORT ETH2.1", "ERRORS=5\tTIME=99"}),
        reply("eerr ETH1.5", s, {"EERR REPORT ETH1.5", "ERRORS=0\tTIME=99"}),
        reply("prmd C1.5 s", s, {"PROTECTION MODE FOR C1.5 STATIC"}),
        reply("prmd C1.6", s, {"RECORD NOT FOUND"}),
        reply("ssel C1.6 p", s, {"RECORD NOT FOUND"}),
        reply("cmmt save", s, {"TRANSACTION COMMITTED AND SAVED"}),
        esc("conn 100003") + "100003>",
        esc("conn 100004") + esc("CONTROL CHANNEL IS NOT AVAILABLE") + "100001>",
        esc("") + s + ":   TRANSACTION COMMITTED" + esc("") + s + ">",
    };
}

// Pieces the random texts are made of: parts of replies, separators and stray characters.
inline const QList<QByteArray>& pieces()
{
    // Static, so the list is built once and the returned reference stays valid. Several fragments
    // are near-misses of real syntax: W>100=, C1>5 and C1 with an ESC inside put a prompt or line
    // end where a pattern expects other characters. Others are long digit runs, a NUL byte and
    // non-ASCII bytes. The "C1\x1b" "5" split follows the same hex-escape rule as in esc.
    static const QList<QByteArray> list{"100001",
                                        "100001:",
                                        "100001>",
                                        ">",
                                        ":",
                                        "\x1b",
                                        "\x1b"
                                        "E",
                                        "\t",
                                        " ",
                                        "\r\n",
                                        "=",
                                        ".",
                                        "\"",
                                        "0",
                                        "7",
                                        "12",
                                        "99999999999",
                                        "4294967296",
                                        "OERR REPORT",
                                        "TRER REPORT",
                                        "V3ER REPORT",
                                        "V3B8 REPORT",
                                        "ESTS REPORT",
                                        "EERR REPORT",
                                        "SSEL REPORT",
                                        "SVIEW REPORT",
                                        "J0RD REPORT",
                                        "J1RD REPORT",
                                        "J2RD REPORT",
                                        "V3RD REPORT",
                                        "C2RD REPORT",
                                        "V3TR REPORT",
                                        "VCRD REPORT",
                                        "WEST=",
                                        "EAST=",
                                        "TIME=",
                                        "W.100=",
                                        "E.300=",
                                        "W>100=",
                                        "BIP2=",
                                        "RDI=",
                                        "J2=",
                                        "AIS=",
                                        "C1.5",
                                        "C2.12",
                                        "C9.9",
                                        "C1>5",
                                        "C1\x1b"
                                        "5",
                                        "WAITING WEST=",
                                        "RECEIVE WEST=",
                                        "WAITING EAST=",
                                        "RECEIVE EAST=",
                                        "\"ABC            \"",
                                        "WAITING ",
                                        "WORK ",
                                        "PROTECT ",
                                        "W.111=",
                                        "E.112=",
                                        "WAITING=",
                                        "WORK=",
                                        "PROTECT=",
                                        "ETH2.1",
                                        "ETH1.7",
                                        "ETH1.5",
                                        "DATA TRANSMIT IS ACTIVE",
                                        "DATA TRANSMIT IS NOT WORKING",
                                        ": RXT=DATA TXT=TEST",
                                        "ERRORS=",
                                        "TIME=",
                                        "SNSP FOR ",
                                        " SELECTED TO ",
                                        "WORK",
                                        "PROTECT",
                                        "SYNCHRONIZED BY ",
                                        "WEST OPTIC RECEIVER",
                                        "TRAKT C1.5 RECEIVER",
                                        "INTERNAL GENERATOR",
                                        "WEST WAITING ",
                                        " RECEIVED ",
                                        "FEATURE NOT SUPPORTED",
                                        "CHANNEL NOT CONNECTED",
                                        "trer C1.5",
                                        "j2rd C1.5",
                                        "vcrd C1.5",
                                        "conn 100003",
                                        "conn ",
                                        "CONTROL CHANNEL IS NOT AVAILABLE",
                                        "prmd C1.5",
                                        "prmd C1.15 s",
                                        " OFF",
                                        "ssel C1.5 p",
                                        "PROTECTION MODE FOR C1.5 ",
                                        "DYNAMIC",
                                        "FORCED",
                                        "DISABLED",
                                        "RECORD NOT FOUND",
                                        "TRANSACTION COMMITTED AND SAVED",
                                        "TRANSACTION CANCELLED",
                                        "\xd0\x96",
                                        QByteArray(1, '\0'),
                                        "\xff"};
    return list;
}

// A pieceCount of zero or less gives an empty text. Each piece is picked by a uniform index over
// the whole list.
inline QByteArray randomText(QRandomGenerator& random, int pieceCount)
{
    QByteArray out;
    const QList<QByteArray>& all = pieces();
    for (int i = 0; i < pieceCount; ++i)
        out += all[random.bounded(int(all.size()))];
    return out;
}

// A text mutated a little: pieces inserted, bytes dropped, replaced or repeated.
inline QByteArray mutate(QRandomGenerator& random, QByteArray text)
{
    // Between one and four changes, since bounded(4) yields 0 to 3.
    const int changes = 1 + random.bounded(4);
    for (int i = 0; i < changes; ++i) {
        // bounded needs a positive bound, so an empty text is never passed to it and takes
        // position 0 instead.
        const int at = text.isEmpty() ? 0 : random.bounded(int(text.size()));
        // Six choices, 0 to 5; the value 5 falls to the default branch.
        switch (random.bounded(6)) {
        case 0:
            text.insert(at, pieces()[random.bounded(int(pieces().size()))]);
            break;
        case 1:
            if (!text.isEmpty())
                text.remove(at, 1 + random.bounded(8));
            break;
        case 2:
            if (!text.isEmpty())
                text[at] = char(random.bounded(256));
            break;
        case 3:
            // Repeats up to 16 bytes starting at at. mid stops at the end of the text, and on an
            // empty text it inserts nothing.
            text.insert(at, text.mid(at, 1 + random.bounded(16)));
            break;
        case 4:
            // A prompt character where an "any character" of a pattern may stand.
            if (!text.isEmpty())
                text[at] = '>';
            break;
        default:
            // Insertion also works on an empty text, so unlike cases 1, 2 and 4 this branch always
            // adds a byte.
            text.insert(at, ">");
            break;
        }
    }
    return text;
}

} // namespace samples
