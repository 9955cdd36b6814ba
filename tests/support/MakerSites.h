#pragma once

#include "ScriptedHttpServer.h"

#include <QStringList>
#include <QTemporaryDir>

// The maker's web site and download site as a test plays them: one scripted
// server that the program's addresses of both lead to (the download site's below
// "/downloads"), and a temporary folder of the test's own, where the program
// saves the installers it downloads. The program is pointed at them from start()
// until this object goes away.
class MakerSites : public ScriptedHttpServer
{
    Q_OBJECT
public:
    MakerSites();
    ~MakerSites() override;

    // Listens and points the program at the server and the folder; false when
    // either could not be made.
    bool start();

    QString temporaryFolder() const { return temporary.path(); }
    // What the temporary folder holds, hidden entries included.
    QStringList temporaryEntries() const;

    // Where the program looks for its publisher's certificate: publisher.pem
    // beside the running program. A test that puts one there needs a folder of
    // its own.
    static QString publisherCertificatePath();

private:
    QTemporaryDir temporary;
};
