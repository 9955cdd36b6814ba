/*
 * Runs a Transfers object on a thread of its own and lets the owner use it from outside. Each
 * request is posted to that thread and returns at once, while the object's signals are passed on
 * through this class; shutDown alone waits.
 */
#include "TransferThread.h"

#include "TestControl.h"
#include "Transfers.h"

TransferThread::TransferThread(const QString& configFolder, QObject* parent)
    : QObject(parent)
    , m_transfers(new Transfers(configFolder))
{
    m_thread.setObjectName(QStringLiteral("transfers"));
    // Possible only because the object was created without a parent.
    m_transfers->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_transfers, &QObject::deleteLater);
    connect(m_transfers, &Transfers::receiving, this, &TransferThread::receiving);
    connect(m_transfers, &Transfers::progressed, this, &TransferThread::progressed);
    connect(m_transfers, &Transfers::finished, this, &TransferThread::finished);
    connect(m_transfers, &Transfers::failed, this, &TransferThread::failed);
    connect(m_transfers, &Transfers::skipped, this, &TransferThread::skipped);
    m_thread.start();
}

TransferThread::~TransferThread()
{
    shutDown();
}

int TransferThread::start(const TransferRequest& request)
{
    // The id is given out before the work has run, so the caller can abort by it at once; that
    // abort queues behind the start.
    const int id = ++m_lastId;
    post([transfers = m_transfers, id, request] { transfers->start(id, request); });
    return id;
}

void TransferThread::abort(int id)
{
    post([transfers = m_transfers, id] { transfers->abort(id); });
}

void TransferThread::setSpeedLimit(qint64 bytesPerSecond)
{
    post([transfers = m_transfers, bytesPerSecond] { transfers->setSpeedLimit(bytesPerSecond); });
}

void TransferThread::removePartialFiles(const QList<int>& linkIds, const QList<QPair<QString, QString>>& files)
{
    post([transfers = m_transfers, linkIds, files] { transfers->removePartialFiles(linkIds, files); });
}

void TransferThread::hang(const QDeadlineTimer& deadline)
{
    post([deadline] { TestControl::sleepUntil(deadline); });
}

void TransferThread::shutDown()
{
    // A second call, such as the destructor's after an explicit one, ends here: m_transfers is
    // deleted when its thread finishes.
    if (!m_thread.isRunning())
        return;
    // Blocks until the work posted earlier and then abortAll have run, so that quit does not
    // overtake them.
    QMetaObject::invokeMethod(m_transfers, &Transfers::abortAll, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

template <typename Work>
void TransferThread::post(Work work)
{
    // Runs on the transfer thread, in the order posted.
    QMetaObject::invokeMethod(m_transfers, std::move(work), Qt::QueuedConnection);
}
