/*
 * Lists the QNetworkReply objects below the shared manager, which is held just long enough to
 * search its children.
 */
#include "PendingReplies.h"

#include "engine/SharedNetworkManager.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

QList<QNetworkReply*> pendingReplies()
{
    QNetworkAccessManager* manager = SharedNetworkManager::acquire();
    const QList<QNetworkReply*> replies = manager->findChildren<QNetworkReply*>();
    SharedNetworkManager::release();
    return replies;
}
