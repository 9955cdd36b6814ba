#pragma once

#include <QList>

class QNetworkReply;

// The replies of this thread's shared network manager that are still alive: every
// request the program has sent and not yet let go of.
QList<QNetworkReply*> pendingReplies();
