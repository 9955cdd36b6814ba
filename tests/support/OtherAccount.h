#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class TestChildProcess;

// Another account of this machine, to see what it can do to a user's engine. As
// root that is the account "nobody", reached through runuser; as any other user,
// the account that CI makes for it, vesperfly-probe, reached through a sudo rule
// that lets the test user run curl, socat and the build's connection_probe (which
// CI installs in /usr/local/libexec/vesperfly) as that account and nothing else
// (.ci/run). Only those three run as the other account.
class OtherAccount
{
public:
    struct Answer
    {
        int status = 0; // 0: no HTTP answer
        QByteArray body;
    };

    // socat run by the other account, listening on a port of the loopback
    // (127.0.0.1, and ::1 where the machine has IPv6) with address reuse, as one
    // that waits there for what a user's program sends; it keeps everything that
    // connections bring. It is ended when this goes.
    class Listener
    {
    public:
        enum class Attempts {
            One,
            // It tries again at once while the port is held, with port reuse
            // too, as one that races for the port the moment it comes free; a
            // hundred thousand times at most, some seconds, so that one left
            // behind by an aborted test ends by itself.
            Racing,
        };

        explicit Listener(quint16 port, Attempts attempts = Attempts::One);
        ~Listener();
        Listener(const Listener&) = delete;
        Listener& operator=(const Listener&) = delete;

        // Whether it listens on every address, once it says so; false when it
        // ended first.
        bool waitUntilListening();
        // Whether it ended without listening on any address: the port was held.
        bool waitUntilRefused();
        // All that connections brought so far.
        QByteArray received();

    private:
        std::vector<std::unique_ptr<TestChildProcess>> m_socats;
        QByteArray m_received;
    };

    // connection_probe run by the other account: with {"idle", port, count,
    // seconds} it keeps that many connections to the port open, with "logins"
    // instead of "idle" each sends a wrong login, with {"body", port, declared
    // length, bytes, seconds} it sends one request with a body of that declared
    // length (see connection_probe.cpp). It goes on for the seconds given, or until
    // this goes.
    class Probe
    {
    public:
        explicit Probe(const QStringList& arguments);
        ~Probe();
        Probe(const Probe&) = delete;
        Probe& operator=(const Probe&) = delete;

        // Whether it has made a connection, once it has; false when it ended first.
        bool waitUntilStarted();
        // Its last line, which says what came of it: it is asked to end first,
        // unless it has.
        QByteArray outcome();

    private:
        std::unique_ptr<TestChildProcess> m_process;
        QByteArray m_said;
    };

    // Why no other account can be reached from here; empty when one can. With
    // `listener`, also why it cannot run socat.
    static QString unavailableReason(bool listener = false);
    // Why the other account cannot run connection_probe; empty when it can.
    static QString probeUnavailableReason();
    // A POST of `form` to `url`, sent by curl as the other account.
    static Answer post(const QString& url, const QByteArray& form);
};
