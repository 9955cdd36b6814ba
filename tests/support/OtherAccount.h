#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Another account of this machine, to see what it can do to a user's engine. As
// root that is the account "nobody", reached through runuser; as any other user,
// the account that CI makes for it, vesperfly-probe, reached through a sudo rule
// that lets the test user run curl as that account and nothing else (.ci/run).
// Only curl runs as the other account.
class OtherAccount
{
public:
    struct Answer
    {
        int status = 0; // 0: no HTTP answer
        QByteArray body;
    };

    // Why no other account can be reached from here; empty when one can.
    static QString unavailableReason();
    // A POST of `form` to `url`, sent by curl as the other account.
    static Answer post(const QString& url, const QByteArray& form);
};
