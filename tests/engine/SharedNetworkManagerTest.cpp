/*
 * Exercises the QNetworkAccessManager that acquire() hands out and release() gives back: callers
 * on one thread get the same object, and the last release destroys it. QPointer does the watching,
 * since it turns null when its QObject dies, so the tests never touch a deleted manager. Api
 * objects count as holders too.
 */
#include "engine/SharedNetworkManager.h"
#include "TestEnvironment.h"
#include "engine/Api.h"

#include <QNetworkAccessManager>
#include <QPointer>
#include <QTest>
#include <QThread>

#include <memory>

class SharedNetworkManagerTest : public QObject
{
    Q_OBJECT
private slots:
    void lastReleaseDeletesTheManager();
    void eachThreadHasItsOwn();
    void apiObjectsShareOneManager();
};

void SharedNetworkManagerTest::lastReleaseDeletesTheManager()
{
    QNetworkAccessManager* first = SharedNetworkManager::acquire();
    QNetworkAccessManager* second = SharedNetworkManager::acquire();
    QVERIFY(first);
    QCOMPARE(second, first);
    QPointer<QNetworkAccessManager> watched(first);

    // Two acquires are outstanding, so this release leaves one holder.
    SharedNetworkManager::release();
    QVERIFY(watched);
    SharedNetworkManager::release();
    QVERIFY(!watched); // at once, not deferred to the event loop

    QPointer<QNetworkAccessManager> fresh(SharedNetworkManager::acquire());
    QVERIFY(fresh);
    SharedNetworkManager::release();
    QVERIFY(!fresh);
}

void SharedNetworkManagerTest::eachThreadHasItsOwn()
{
    QNetworkAccessManager* mine = SharedNetworkManager::acquire();
    QNetworkAccessManager* theirs = nullptr;
    bool sharedWithinThread = false;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        theirs = SharedNetworkManager::acquire();
        sharedWithinThread = SharedNetworkManager::acquire() == theirs;
        SharedNetworkManager::release();
        SharedNetworkManager::release();
    }));
    thread->start();
    // The lambda writes the locals by reference, so they are read only once the thread has ended.
    QVERIFY(thread->wait(30000));

    QVERIFY(theirs);
    // The main thread still holds its manager, so the other thread's cannot have had the same
    // address.
    QVERIFY(theirs != mine);
    QVERIFY(sharedWithinThread);
    QCOMPARE(SharedNetworkManager::acquire(), mine); // untouched by the other thread
    SharedNetworkManager::release();
    SharedNetworkManager::release();
}

void SharedNetworkManagerTest::apiObjectsShareOneManager()
{
    auto first = std::make_unique<Api>();
    // This pair only peeks: afterwards the first Api is the sole holder again.
    QPointer<QNetworkAccessManager> shared(SharedNetworkManager::acquire());
    SharedNetworkManager::release();
    QVERIFY(shared);

    std::make_unique<Api>().reset(); // a second client comes and goes
    QVERIFY(shared);

    first.reset();
    QVERIFY(!shared);
}

VF_TEST_MAIN(SharedNetworkManagerTest)
#include "SharedNetworkManagerTest.moc"
