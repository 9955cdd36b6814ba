#pragma once

// The few things the program needs from the operating system beyond Qt: small
// functions over what the desktop offers. No other file includes system headers.

#include <QStringList>
#include <QtGlobal>
#include <functional>
#include <optional>

class QIcon;
class QObject;
class QProcess;

namespace platform {

// --- Processes -------------------------------------------------------------

struct ProcessEntry
{
    qint64 pid;
    QString executableName; // the program file's name, without folder
};

// The current user's processes, the calling one included. No value when the
// process list cannot be read at all.
std::optional<QList<ProcessEntry>> userProcesses();

// The id of the calling process.
qint64 currentProcessId();

// --- Process lifetime --------------------------------------------------------
// Requests to end the process from outside (SIGTERM from kill or a desktop
// logout, SIGINT from Ctrl+C in a terminal, SIGHUP from a closed terminal) are
// caught and handed to the event loop instead of ending the process on the spot.

// Catches the requests from the first call on; a descriptor that turns readable
// when one has come, the same at every call, or -1 when they cannot be caught.
int catchTerminationRequests();

// Takes every pending request off `descriptor`; true when there was one.
bool takeTerminationRequests(int descriptor);

// Has the calling process asked to end (SIGTERM) when the thread that started it
// ends, in whatever way; for a new child process before it runs its program, so it
// makes only async-signal-safe calls. A child whose parent `parentPid` has ended
// already ends at once.
void endWithParent(qint64 parentPid);

// --- Listening sockets -------------------------------------------------------
// TCP sockets that the program binds and hands to a child process that serves on
// them (socket activation): they stay the program's while the child ends and
// starts again, so that no other account can take their port in between.

enum class ListenScope {
    Loopback,      // 127.0.0.1, and ::1 where the machine has IPv6
    AllInterfaces, // every address of the machine, IPv4 and IPv6
};

// Sockets listening on `port` in `scope`, with address reuse, closed on exec;
// `port` 0 takes a free port, the same for all of them. Empty when one of them
// cannot be bound, with the errno value in `error`.
QList<int> listenOn(ListenScope scope, quint16 port, int* error);

// Sockets listening in `scope` on the port of `held`, sockets that listenOn gave,
// bound while those still hold it, so that the port passes to the new ones
// without being free for a moment. Only for that moment may sockets of this
// account share the port; another account's never can. Empty when one of them
// cannot be bound, with the errno value in `error`.
QList<int> listenBeside(const QList<int>& held, ListenScope scope, int* error);

// The port the listening socket `socket` is bound to; 0 when it is none.
quint16 listeningPort(int socket);

// Closes a socket that listenOn gave.
void closeSocket(int socket);

// Starts `program` with `arguments` in `process`, opened for reading and
// writing, and hands it `sockets` the socket-activation way: as descriptors 3,
// 4, ... with LISTEN_FDS their number and LISTEN_PID the child's own process id
// in its environment, which is this process's otherwise. `process` has no
// environment of its own. The child ends with this process, as endWithParent.
void startWithSockets(QProcess& process, const QString& program, const QStringList& arguments,
                      const QList<int>& sockets);

// --- Shell -----------------------------------------------------------------
// Requests to the desktop. Each answers 0 when the request was carried out or
// handed on, else an errno value: ENOENT the path does not exist, EACCES the
// program may not be run, ENOEXEC it could not be started, ENOTSUP nothing on
// this desktop carries the request out.

// Opens a file or folder with the desktop's application for it.
int openDocument(const QString& path);

// Starts the program file `program` with `arguments`, detached, in the current
// folder. No shell takes part: the arguments reach the program as they are.
int startProgram(const QString& program, const QStringList& arguments);

// Shows the file manager's window of the folder that holds `path`, with the file
// selected; when no file manager answers, opens that folder.
int showInFileManager(const QString& path);

// Shows the file manager's properties of `path`; when no file manager answers,
// opens the folder that holds it instead, and `noFileManager` (when given) learns
// what the call met.
int showFileProperties(const QString& path, QString* noFileManager = nullptr);

// Leaves `path` readable and writable by its owner, and by nobody else.
int setOwnerReadWrite(const QString& path);

// Shows `message` under `title` as a desktop notification for `milliseconds`;
// a `critical` one asks the desktop to keep it until the user dismisses it.
// `answered` learns whether a notification service took it: at once when there
// is no session bus, else from the event loop, and never once `receiver` is gone.
void showNotification(const QString& title, const QString& message, bool critical, int milliseconds,
                      QObject* receiver, const std::function<void(bool shown)>& answered);

// --- Files -----------------------------------------------------------------

// Gives the file `from` the name `to` on the same file system, at once whatever
// its size, and never replaces a file that `to` already names. 0 on success,
// else an errno value: EXDEV when the two are on different file systems, EEXIST
// when `to` exists, EINVAL where the file system cannot rename without the risk
// of replacing.
int renameWithoutReplacing(const QString& from, const QString& to);

// --- Data protection -------------------------------------------------------
// Secrets kept in files are sealed with a key of the current user's own, made on
// first use and readable only by that user.

// The text that stands for `secret` in a file: "vfdp1:" and Base64 of the nonce
// and the sealed box. No value when the user's key cannot be read or made.
std::optional<QString> protectText(const QString& secret);

// The secret that `stored` was made from. No value when `stored` is not such a
// text or does not open with the current user's key.
std::optional<QString> unprotectText(const QString& stored);

// --- File-type icons ---------------------------------------------------------

// The desktop's icon for files of this name, judged by its extension alone (the
// file need not exist). A null icon when the desktop has none for it.
QIcon fileTypeIcon(const QString& fileName);

// --- Registry ----------------------------------------------------------------
// Text values that the program and its browser plug-in share, kept the way the
// Windows registry keeps them: in hives of keys, each key holding named values and
// one unnamed value. A hive is one INI file; a key path ("Software\Vesperfly",
// parts separated by "\" or "/") is a group in it, and the unnamed value, asked
// for with an empty name, is stored under the name "Default". Key paths and value
// names are compared exactly, case included.

enum class RegistryHive {
    CurrentUser,  // $XDG_CONFIG_HOME/Vesperfly/registry/HKCU.ini
    LocalMachine, // <first folder of $XDG_CONFIG_DIRS, else /etc/xdg>/Vesperfly/registry/HKLM.ini
};

// The file that holds `hive`.
QString registryFile(RegistryHive hive);

// The text of the value `name` under `keyPath`. No value when the hive, the key or
// the value does not exist.
std::optional<QString> registryValue(RegistryHive hive, const QString& keyPath, const QString& name);

// Writes `text` as the value `name` under `keyPath`, creating the hive's file and
// the key as needed; false when the hive's file could not be written.
bool setRegistryValue(RegistryHive hive, const QString& keyPath, const QString& name, const QString& text);

// Removes the value `name` under `keyPath`; a key left without values goes too.
// True also when there was no such value; false when the hive's file could not be
// written.
bool removeRegistryValue(RegistryHive hive, const QString& keyPath, const QString& name);

// --- Autostart -----------------------------------------------------------------
// Programs the desktop starts when the user logs in: one desktop entry each,
// $XDG_CONFIG_HOME/autostart/<name>.desktop, named `name` on the desktop.

// Writes the entry `name` that starts `program` (an absolute path) with
// `arguments`, replacing one of that name; false when it could not be written.
bool setAutostartEntry(const QString& name, const QString& program, const QStringList& arguments);

// Removes the entry `name`. True also when there was none; false when it stays.
bool removeAutostartEntry(const QString& name);

// Whether the entry `name` exists, whatever it starts.
bool hasAutostartEntry(const QString& name);

// The file that holds the entry `name`.
QString autostartEntryFile(const QString& name);

// --- Code signatures -----------------------------------------------------------
// A signed file is its content, then a detached CMS signature of that content in
// DER form, the signature's length as four bytes big-endian, and "VFSG".

// Whether the file at `path` is signed by the program's publisher, whose
// certificate is publisher.pem beside the program. Without it nothing passes.
bool isSignedByPublisher(const QString& path);

// Whether the file at `path` carries a signature that verifies with the
// certificate in `certificatePath` (PEM) as its one trust anchor, by a signer
// whose subject is that certificate's subject.
bool isSignedBy(const QString& path, const QString& certificatePath);

} // namespace platform
