#pragma once

#include "ringsim/Clock.h"
#include "ringsim/Ring.h"

#include <QList>
#include <QRegularExpressionMatch>
#include <QString>
#include <QStringList>
#include <optional>

namespace rc::ringsim {

// A message a half-set sends on its own ("serial:" spaces message), e.g. the outcome of a ring-wide commit.
struct Notification
{
    QString serial;
    QString message;
    int delayMs = 0; // after the reply that caused it
};

// What the gateway does in answer to one command line.
struct Outcome
{
    QStringList lines;              // reply lines; each goes out ended by ESC and one more character
    bool prompt = true;             // the prompt of the addressed half-set follows
    int delayMs = 0;                // before the reply
    std::optional<QString> address; // the session addresses this half-set from now on
    QList<Notification> notifications;
    QString restart; // the serial of a half-set that restarts after the reply
};

// The command language as the half-sets of one ring speak it. Stateless apart from the ring it acts on.
class Interpreter
{
public:
    Interpreter(Ring& ring, SimClock& clock);

    // Runs one command line received by a session that addresses `addressed`.
    Outcome execute(const QString& addressed, const QString& line);

private:
    using Handler = void (Interpreter::*)(HalfSet&, const QRegularExpressionMatch&, Outcome&);
    struct Rule;
    static const QList<Rule>& rules();

    Outcome connect(const QString& addressed, const QString& argument);

    // Polling and control.
    void oerr(HalfSet&, const QRegularExpressionMatch&, Outcome&);
    void oerrClear(HalfSet&, const QRegularExpressionMatch&, Outcome&);
    void c2rd(HalfSet&, const QRegularExpressionMatch&, Outcome&);
    void svew(HalfSet&, const QRegularExpressionMatch&, Outcome&);
    void identifierReport(HalfSet&, const QRegularExpressionMatch&, Outcome&);
    void v3er(HalfSet&, const QRegularExpressionMatch&, Outcome&);
    void v3erClear(HalfSet&, const QRegularExpressionMatch&, Outcome&);
    void v3b8(HalfSet&, const QRegularExpressionMatch&, Outcome&);
    void v3b8Clear(HalfSet&, const QRegularExpressionMatch&, Outcome&);
    void v3tr(HalfSet&, const QRegularExpressionMatch&, Outcome&);
    void trer(HalfSet&, const QRegularExpressionMatch&, Outcome&);
    void trerClear(HalfSet&, const QRegularExpressionMatch&, Outcome&);
    void j2rd(HalfSet&, const QRegularExpressionMatch&, Outcome&);
    void vcrd(HalfSet&, const QRegularExpressionMatch&, Outcome&);
    void ssel(HalfSet&, const QRegularExpressionMatch&, Outcome&);
    void prmd(HalfSet&, const QRegularExpressionMatch&, Outcome&);
    void ests(HalfSet&, const QRegularExpressionMatch&, Outcome&);
    void eerr(HalfSet&, const QRegularExpressionMatch&, Outcome&);
    void eerrClear(HalfSet&, const QRegularExpressionMatch&, Outcome&);
    void tres(HalfSet&, const QRegularExpressionMatch&, Outcome&);
    void tresOff(HalfSet&, const QRegularExpressionMatch&, Outcome&);
    void tresSet(HalfSet&, const QRegularExpressionMatch&, Outcome&);
    void vcfg(HalfSet&, const QRegularExpressionMatch&, Outcome&);
    void flst(HalfSet&, const QRegularExpressionMatch&, Outcome&);
    void drst(HalfSet&, const QRegularExpressionMatch&, Outcome&);
    void dccm(HalfSet&, const QRegularExpressionMatch&, Outcome&);
    void cmmt(HalfSet&, const QRegularExpressionMatch&, Outcome&);
    void rlbk(HalfSet&, const QRegularExpressionMatch&, Outcome&);

    // Configuration.
    void erldOptic(HalfSet&, const QRegularExpressionMatch&, Outcome&);
    void sideIdentifier(HalfSet&, const QRegularExpressionMatch&, Outcome&);
    void identifierCheck(HalfSet&, const QRegularExpressionMatch&, Outcome&);
    void sdel(HalfSet&, const QRegularExpressionMatch&, Outcome&);
    void sadd(HalfSet&, const QRegularExpressionMatch&, Outcome&);
    void snnr(HalfSet&, const QRegularExpressionMatch&, Outcome&);
    void ethm(HalfSet&, const QRegularExpressionMatch&, Outcome&);
    void ethd(HalfSet&, const QRegularExpressionMatch&, Outcome&);
    void dcmd(HalfSet&, const QRegularExpressionMatch&, Outcome&);
    void phtp(HalfSet&, const QRegularExpressionMatch&, Outcome&);
    void phsl(HalfSet&, const QRegularExpressionMatch&, Outcome&);
    void astp(HalfSet&, const QRegularExpressionMatch&, Outcome&);
    void tractIdentifier(HalfSet&, const QRegularExpressionMatch&, Outcome&);
    void j2cl(HalfSet&, const QRegularExpressionMatch&, Outcome&);
    void erldTract(HalfSet&, const QRegularExpressionMatch&, Outcome&);
    void erldEth(HalfSet&, const QRegularExpressionMatch&, Outcome&);
    void evew(HalfSet&, const QRegularExpressionMatch&, Outcome&);
    void dvew(HalfSet&, const QRegularExpressionMatch&, Outcome&);
    void digitalRead(HalfSet&, const QRegularExpressionMatch&, Outcome&);
    void dmod(HalfSet&, const QRegularExpressionMatch&, Outcome&);
    void dflw(HalfSet&, const QRegularExpressionMatch&, Outcome&);
    void dinv(HalfSet&, const QRegularExpressionMatch&, Outcome&);
    void dsyn(HalfSet&, const QRegularExpressionMatch&, Outcome&);
    void ddel(HalfSet&, const QRegularExpressionMatch&, Outcome&);
    void dadd(HalfSet&, const QRegularExpressionMatch&, Outcome&);
    void edel(HalfSet&, const QRegularExpressionMatch&, Outcome&);
    void eadd(HalfSet&, const QRegularExpressionMatch&, Outcome&);
    void ldelAll(HalfSet&, const QRegularExpressionMatch&, Outcome&);
    void ladd(HalfSet&, const QRegularExpressionMatch&, Outcome&);
    void ldel(HalfSet&, const QRegularExpressionMatch&, Outcome&);
    void v3dl(HalfSet&, const QRegularExpressionMatch&, Outcome&);
    void v3en(HalfSet&, const QRegularExpressionMatch&, Outcome&);
    void v3ad(HalfSet&, const QRegularExpressionMatch&, Outcome&);

    // Helpers for replies.
    void digitalReport(HalfSet&, const QString& kind, const rc::link::DigitalPort& port, Outcome&);
    void dcmdReport(HalfSet&, Outcome&);
    void ringWide(HalfSet&, const QString& message, void (HalfSet::*action)(), Outcome&);
    QString busyStream(const HalfSet&, const Link& link) const;

    Ring& m_ring;
    SimClock& m_clock;
};

} // namespace rc::ringsim
