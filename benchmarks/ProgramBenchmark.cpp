// The built program with its engine, measured from outside the way a user meets
// it, on an X server of its own (Xvfb), over download lists of several sizes with
// nothing downloading:
//   - CPU per refresh of the whole program (every thread) and of the engine, and
//     what both take of a core while the list sits idle;
//   - the refresh period and the engine calls of a refresh, counted on the way
//     to the engine;
//   - the time from the start to the drawn list (the window's picture settles),
//     beside the same time of a bare QtQuick window made the same way;
//   - how long a key press waits: Escape hides the window, and the press goes in
//     at a random moment of the refresh cycle.
// Sizes and program starts alternate run by run; figures are medians over runs.
//
//   ProgramBenchmark [--runs N] [--sizes 100,1000,10000] [--seconds S] [--keys K]
//                    [--program-folder DIR]...
//
// DIR holds the program (Vesperfly) and its engine (pyload-dist/); it defaults to
// the build folder. Copies of earlier builds, each given with --program-folder,
// are measured side by side, their starts alternating too.
#include "BenchmarkList.h"
#include "EngineCallCounter.h"
#include "EngineFilesDb.h"
#include "FakeTrayHost.h"
#include "NamedExecutable.h"
#include "PrivateSessionBus.h"
#include "RunningProgram.h"
#include "ScriptedHttpServer.h"
#include "TestEnvironment.h"
#include "XvfbDisplay.h"

#include "app/DataFolder.h"
#include "app/LocalSocketClient.h"
#include "app/LocalSocketServer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <unistd.h>
#include <vector>

namespace {

const QString programTitle = QStringLiteral("Vesperfly");
const QString bareTitle = QStringLiteral("Bare QtQuick window");
constexpr quint32 escapeKey = 0xff1b;
// A picture that has not changed for this long is the settled one.
constexpr qint64 settleMs = 2000;
constexpr qint64 startTimeoutMs = 120000;
constexpr int pollMs = 10;

struct Options
{
    int runs = 3;
    QList<int> sizes{100, 1000, 10000};
    int seconds = 10;
    int keys = 10;
    QStringList programFolders;
};

struct Figures
{
    double programCpuMs = 0; // per refresh
    double engineCpuMs = 0;  // per refresh
    double coreShare = 0;    // program and engine together, while idle
    double periodMs = 0;
    double callsPerRefresh = 0;
    double connectionsPerRefresh = 0;
    double otherCallsPerSecond = 0;
    double startMs = 0;
    double bareStartMs = 0;
    QList<double> keyWaitsMs;
};

double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype middle = values.size() / 2;
    return values.size() % 2 ? values.at(middle) : (values.at(middle - 1) + values.at(middle)) / 2;
}

double percentile(QList<double> values, double share)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype index = qBound<qsizetype>(0, qsizetype(share * values.size() + 0.999999) - 1,
                                              values.size() - 1);
    return values.at(index);
}

// CPU time of every thread of a process so far, in nanoseconds (the scheduler's
// own count, finer than the clock ticks of /proc/<pid>/stat).
qint64 cpuNs(qint64 pid)
{
    qint64 total = 0;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(tasks + QLatin1Char('/') + task + QLatin1String("/schedstat"));
        if (file.open(QIODevice::ReadOnly))
            total += file.readAll().split(' ').value(0).toLongLong();
    }
    return total;
}

void sleepMs(qint64 milliseconds)
{
    QThread::msleep(quint64(qMax<qint64>(milliseconds, 0)));
}

size_t pictureHash(const QImage& picture)
{
    return qHashBits(picture.constBits(), size_t(picture.sizeInBytes()));
}

// When the picture of the window titled `title` reached the state in which it
// then stays for settleMs, in milliseconds of `clock`; `ready` tells when the
// start is far enough for the settled picture to count. None when it never
// settled.
std::optional<qint64> settledAt(const XvfbDisplay& display, const QString& title, const QElapsedTimer& clock,
                                const std::function<bool()>& ready)
{
    size_t last = 0;
    qint64 changedAt = -1;
    while (clock.elapsed() < startTimeoutMs) {
        const qint64 now = clock.elapsed();
        const std::optional<XvfbDisplay::Window> window = display.window(title);
        const size_t hash = window ? pictureHash(display.grab(*window)) : 0;
        if (hash != last) {
            last = hash;
            changedAt = now;
        }
        if (last != 0 && now - changedAt >= settleMs && ready())
            return changedAt;
        sleepMs(pollMs);
    }
    return std::nullopt;
}

bool waitForWindow(const XvfbDisplay& display, bool shown, qint64 timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (display.window(programTitle).has_value() != shown) {
        if (clock.elapsed() > timeoutMs)
            return false;
        sleepMs(1);
    }
    return true;
}

class Benchmark
{
public:
    // The figures go to `report`.
    Benchmark(const TestEnvironment& environment, const Options& options, FILE* report);
    bool prepare();
    void run();

private:
    bool useList(int links);
    std::optional<Figures> measureProgram(const NamedExecutable& program, int links);
    std::optional<double> measureBareWindow();
    void measureIdle(const RunningProgram& program, EngineCallCounter& counter, Figures& figures) const;
    void measureKeys(Figures& figures) const;
    QString engineConfig(quint16 port) const;
    void report(const QString& folder, const QMap<int, QList<Figures>>& results) const;

    const TestEnvironment& m_environment;
    Options m_options;
    FILE* m_report;
    XvfbDisplay m_display;
    QString m_lists;                                          // a files.db for each size
    std::vector<std::unique_ptr<NamedExecutable>> m_programs; // one for each program folder
};

Benchmark::Benchmark(const TestEnvironment& environment, const Options& options, FILE* report)
    : m_environment(environment)
    , m_options(options)
    , m_report(report)
    , m_lists(environment.root() + QLatin1String("/lists"))
{
}

bool Benchmark::prepare()
{
    if (m_display.name().isEmpty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return false;
    }
    const QString downloads = m_environment.home() + QLatin1String("/Downloads");
    if (!QDir().mkpath(downloads) || !QDir().mkpath(m_lists))
        return false;
    for (int links : std::as_const(m_options.sizes)) {
        {
            EngineFilesDb database;
            if (!database.isOpen() || !database.clear()
                || !BenchmarkList::fill(database, links / 10, downloads)) {
                std::fprintf(stderr, "cannot fill a files.db of %d links\n", links);
                return false;
            }
        }
        if (!QFile::rename(EngineFilesDb::path(), QStringLiteral("%1/%2.db").arg(m_lists).arg(links)))
            return false;
    }
    for (const QString& folder : std::as_const(m_options.programFolders)) {
        m_programs.push_back(std::make_unique<NamedExecutable>(folder + QLatin1String("/Vesperfly"), folder,
                                                               m_environment.programName()));
        if (!QFileInfo(m_programs.back()->path()).isExecutable()) {
            std::fprintf(stderr, "no program in %s\n", qPrintable(folder));
            return false;
        }
    }
    return true;
}

// Each start is one over the list with the program's settings still to make: the
// config.db of an earlier start keeps a password that this copy of the list never
// had, and the program would take the refusal for a lost key and start its engine
// again, within the time measured as idle.
bool Benchmark::useList(int links)
{
    const QString target = EngineFilesDb::path();
    const QString settings = dataFolder() + QLatin1String("/config.db");
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        QFile::remove(target + suffix);
        QFile::remove(settings + suffix);
    }
    return QFile::copy(QStringLiteral("%1/%2.db").arg(m_lists).arg(links), target);
}

// The program's engine configuration, from its template, serving on `port`.
QString Benchmark::engineConfig(quint16 port) const
{
    QFile file(QStringLiteral(":/pyload.conf"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll())
        .replace(QStringLiteral("int port : \"Port\" = 52513"),
                 QStringLiteral("int port : \"Port\" = %1").arg(port));
}

std::optional<Figures> Benchmark::measureProgram(const NamedExecutable& executable, int links)
{
    const quint16 enginePort = ScriptedHttpServer::unusedPort();
    QFile config(dataFolder() + QLatin1String("/pyload.conf"));
    if (!useList(links) || !config.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || config.write(engineConfig(enginePort).toUtf8()) <= 0)
        return std::nullopt;
    config.close();
    // The program calls the engine through the counter; builds that do not bind
    // the engine's port themselves take the first variable for it.
    EngineCallCounter counter(enginePort);
    qputenv("VESPERFLY_ENGINE_PORT", QByteArray::number(counter.port()));
    qputenv("VESPERFLY_ENGINE_CALL_PORT", QByteArray::number(counter.port()));
    const QString socket = LocalSocketServer::fullServerName(QStringLiteral("VesperflyLocalServer"));

    Figures figures;
    QElapsedTimer clock;
    clock.start();
    const RunningProgram program(executable.path(), {}, m_display.name(), false);
    const std::optional<qint64> drawn = settledAt(m_display, programTitle, clock,
                                                  [&socket] { return QFileInfo::exists(socket); });
    if (!drawn) {
        std::fprintf(stderr, "the program's list did not settle within %lld s\n", startTimeoutMs / 1000);
        return std::nullopt;
    }
    figures.startMs = double(*drawn);
    measureIdle(program, counter, figures);
    measureKeys(figures);
    return figures;
}

void Benchmark::measureIdle(const RunningProgram& program, EngineCallCounter& counter, Figures& figures) const
{
    const qint64 enginePid = program.enginePid();
    counter.take();
    const qint64 programStart = cpuNs(program.pid());
    const qint64 engineStart = cpuNs(enginePid);
    QElapsedTimer clock;
    clock.start();
    sleepMs(m_options.seconds * 1000);
    const EngineCallCounter::Counts counts = counter.take();
    const double programMs = double(cpuNs(program.pid()) - programStart) / 1e6;
    const double engineMs = double(cpuNs(enginePid) - engineStart) / 1e6;
    const double seconds = double(clock.elapsed()) / 1000;

    const QList<qint64>& times = counts.statusTimesMs;
    const int refreshes = qMax(int(times.size()), 1);
    int refreshCalls = 0;
    int otherCalls = 0;
    for (auto method = counts.byMethod.cbegin(); method != counts.byMethod.cend(); ++method) {
        // The captcha poll runs on a timer of its own, whatever the list holds.
        const bool captchaPoll = method.key() == QLatin1String("isCaptchaWaiting")
                                 || method.key() == QLatin1String("getCaptchaTask");
        (captchaPoll ? otherCalls : refreshCalls) += method.value();
    }
    figures.programCpuMs = programMs / refreshes;
    figures.engineCpuMs = engineMs / refreshes;
    figures.coreShare = (programMs + engineMs) / 1000 / seconds;
    figures.periodMs = times.size() > 1 ? double(times.last() - times.first()) / double(times.size() - 1) : 0;
    figures.callsPerRefresh = double(refreshCalls) / refreshes;
    figures.connectionsPerRefresh = double(counts.connections) / refreshes;
    figures.otherCallsPerSecond = otherCalls / seconds;
}

// Escape hides the window; "/raisevf", the message of a later start, shows it
// again.
void Benchmark::measureKeys(Figures& figures) const
{
    for (int key = 0; key < m_options.keys; ++key) {
        LocalSocketClient(QStringLiteral("VesperflyLocalServer")).sendMessage(QStringLiteral("/raisevf"));
        if (!waitForWindow(m_display, true, 10000))
            return;
        // Anywhere in the refresh cycle, whatever its period.
        sleepMs(300 + QRandomGenerator::global()->bounded(2000));
        const std::optional<XvfbDisplay::Window> window = m_display.window(programTitle);
        if (!window)
            return;
        QElapsedTimer clock;
        clock.start();
        if (!m_display.pressKey(*window, escapeKey) || !waitForWindow(m_display, false, 30000))
            return;
        figures.keyWaitsMs.append(double(clock.nsecsElapsed()) / 1e6);
    }
}

std::optional<double> Benchmark::measureBareWindow()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_display.name());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QProcess window;
    window.setProcessEnvironment(environment);
    window.setProcessChannelMode(QProcess::ForwardedChannels);
    QElapsedTimer clock;
    clock.start();
    window.start(QCoreApplication::applicationDirPath() + QLatin1String("/BareQuickWindow"), {});
    const std::optional<qint64> drawn = settledAt(m_display, bareTitle, clock, [] { return true; });
    window.kill();
    window.waitForFinished();
    if (!drawn)
        return std::nullopt;
    return double(*drawn);
}

void Benchmark::run()
{
    std::vector<QMap<int, QList<Figures>>> results(m_programs.size());
    // A first start of each size makes the program's settings and finds its
    // download folder; the user's starts are later ones.
    for (const auto& program : m_programs) {
        for (int links : std::as_const(m_options.sizes))
            measureProgram(*program, links);
    }
    for (int run = 1; run <= m_options.runs; ++run) {
        std::fprintf(stderr, "run %d of %d\n", run, m_options.runs);
        for (int links : std::as_const(m_options.sizes)) {
            const std::optional<double> bare = measureBareWindow();
            for (std::size_t program = 0; program < m_programs.size(); ++program) {
                std::optional<Figures> figures = measureProgram(*m_programs.at(program), links);
                if (!figures || !bare)
                    continue;
                figures->bareStartMs = *bare;
                results.at(program)[links].append(*figures);
            }
        }
    }
    for (std::size_t program = 0; program < m_programs.size(); ++program)
        report(m_options.programFolders.at(qsizetype(program)), results.at(program));
}

void Benchmark::report(const QString& folder, const QMap<int, QList<Figures>>& results) const
{
    std::fprintf(m_report, "\nprogram: %s; %d runs, medians; %d s idle, %d key presses a run\n",
                 qPrintable(folder), m_options.runs, m_options.seconds, m_options.keys);
    std::fprintf(m_report, "%7s %12s %12s %10s %10s %12s %12s %10s %10s %10s %7s %9s %9s\n", "links",
                 "program ms", "engine ms", "of a core", "period ms", "calls", "connections", "other /s",
                 "start ms", "bare ms", "ratio", "key p50", "key p90");
    std::fprintf(m_report, "%7s %12s %12s %10s %10s %12s %12s %10s %10s %10s %7s %9s %9s\n", "",
                 "per refresh", "per refresh", "idle", "", "per refresh", "per refresh", "calls", "to list",
                 "window", "", "ms", "ms");
    for (auto size = results.cbegin(); size != results.cend(); ++size) {
        const auto pick = [&](double Figures::*field) {
            QList<double> values;
            for (const Figures& figures : size.value())
                values << figures.*field;
            return median(values);
        };
        QList<double> keys;
        for (const Figures& figures : size.value())
            keys << figures.keyWaitsMs;
        const double start = pick(&Figures::startMs);
        const double bare = pick(&Figures::bareStartMs);
        std::fprintf(
            m_report,
            "%7d %12.1f %12.1f %9.1f%% %10.0f %12.1f %12.2f %10.1f %10.0f %10.0f %7.2f %9.0f %9.0f\n",
            size.key(), pick(&Figures::programCpuMs), pick(&Figures::engineCpuMs),
            100 * pick(&Figures::coreShare), pick(&Figures::periodMs), pick(&Figures::callsPerRefresh),
            pick(&Figures::connectionsPerRefresh), pick(&Figures::otherCallsPerSecond), start, bare,
            bare > 0 ? start / bare : 0.0, median(keys), percentile(keys, 0.9));
    }
}

std::optional<Options> parse(const QStringList& arguments)
{
    Options options;
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        const QString& name = arguments.at(i);
        const QString& value = arguments.at(i + 1);
        if (name == QLatin1String("--runs")) {
            options.runs = value.toInt();
        } else if (name == QLatin1String("--seconds")) {
            options.seconds = value.toInt();
        } else if (name == QLatin1String("--keys")) {
            options.keys = value.toInt();
        } else if (name == QLatin1String("--program-folder")) {
            options.programFolders << QFileInfo(value).absoluteFilePath();
        } else if (name == QLatin1String("--sizes")) {
            options.sizes.clear();
            for (const QString& size : value.split(QLatin1Char(',')))
                options.sizes << size.toInt();
        } else {
            return std::nullopt;
        }
    }
    if (arguments.size() % 2 == 0 || options.runs < 1 || options.seconds < 1)
        return std::nullopt;
    if (options.programFolders.isEmpty())
        options.programFolders << TestEnvironment::buildDir();
    return options;
}

} // namespace

int main(int argc, char** argv)
{
    TestEnvironment environment;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Vesperfly"));
    const std::optional<Options> options = parse(QCoreApplication::arguments());
    if (!options) {
        std::fprintf(stderr, "usage: ProgramBenchmark [--runs N] [--sizes 100,1000,10000] [--seconds S] "
                             "[--keys K] [--program-folder DIR]...\n");
        return 2;
    }
    PrivateSessionBus bus;
    const QString busError = bus.start();
    if (!busError.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(busError));
        return 1;
    }
    // The programs run on a desktop with a tray, where Escape hides the window.
    const FakeTrayHost tray(bus.address());
    if (!tray.isRegistered()) {
        std::fprintf(stderr, "the tray did not come up on the session bus\n");
        return 1;
    }
    // What the programs write on their standard output (the engine's start-up
    // line) stays out of the figures.
    FILE* report = fdopen(dup(STDOUT_FILENO), "w");
    const int nothing = open("/dev/null", O_WRONLY);
    if (!report || nothing < 0 || dup2(nothing, STDOUT_FILENO) < 0)
        return 1;
    Benchmark benchmark(environment, *options, report);
    if (!benchmark.prepare())
        return 1;
    benchmark.run();
    std::fclose(report);
    return 0;
}
