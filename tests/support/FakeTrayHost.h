#pragma once

#include "TestBusService.h"

#include <QString>
#include <QStringList>

class TrayHostObjects;

// A desktop panel on a test bus: it takes the tray icons of programs on that bus
// (the StatusNotifierItem protocol, which Qt's tray icon speaks when a panel is
// there), and shows their messages (desktop notifications). Through it a test
// reaches what a user reaches through the tray: the icon's menu and its messages.
// Without its tray it is a desktop that shows notifications and no tray icons.
// It answers from a thread of its own, since a program may block while it waits.
class FakeTrayHost
{
public:
    enum class Messages {
        Recorded,     // kept for messages()
        LeftToOthers, // not taken: a notification daemon of the test's shows them
    };
    enum class Tray { Shown, None };

    explicit FakeTrayHost(const QString& busAddress, Messages messages = Messages::Recorded,
                          Tray tray = Tray::Shown);

    // Whether it holds the panel's names on the bus.
    bool isRegistered() const { return m_service.isRegistered(); }
    // The bus names of the tray icons registered so far.
    QStringList icons() const;
    // The labels of the entries of the last registered icon's menu, without
    // their mnemonic marks; empty when there is no icon or menu.
    QStringList menuEntries() const;
    // Clicks the entry with this label in the last registered icon's menu; false
    // when there is no such entry.
    bool clickMenuEntry(const QString& label) const;
    // The messages shown so far, each "<title>: <text>".
    QStringList messages() const;
    // Those of them that asked to stay until the user dismisses them (critical
    // urgency).
    QStringList criticalMessages() const;

private:
    struct Entry
    {
        int id;
        QString label;
    };
    QList<Entry> entries() const;

    TrayHostObjects* m_objects; // lives on the service's thread
    TestBusService m_service;
};
