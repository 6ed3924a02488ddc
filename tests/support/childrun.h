// childrun.h: for a test of what ends the process (Quit), the test function runs again in a
// fresh copy of the test program, which writes its steps, as they happen, to a report that
// outlives it; the first copy checks the exit and the report.
#pragma once

#include <QByteArrayList>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

namespace child {

inline constexpr char reportVariable[] = "VORLANE_CHILD_REPORT";

// True in the copy that runs the function's body.
inline bool running()
{
    return qEnvironmentVariableIsSet(reportVariable);
}

// One step, on its way to the report before this returns: the next line may end the process.
inline void says(const QByteArray& step)
{
    const int fd = ::open(qgetenv(reportVariable).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        return;
    const QByteArray line = step + '\n';
    [[maybe_unused]] const ssize_t written = ::write(fd, line.constData(), static_cast<size_t>(line.size()));
    ::close(fd);
}

struct Run {
    bool ended = false; // by itself, within the bound
    QProcess::ExitStatus status = QProcess::CrashExit;
    int exitCode = -1;
    QByteArrayList steps;
    QByteArray output; // what it printed, the test framework's lines among it
};

// Runs this program's test function `function` in a child with the same environment.
inline Run run(const char* function)
{
    Run result;
    QTemporaryDir folder;
    const QString report = folder.filePath(QStringLiteral("report"));
    // The child's temporary folders lie in this one, which is removed after it: a Quit ends the
    // child before its own are removed.
    const QString temp = folder.filePath(QStringLiteral("tmp"));
    if (!QFile(report).open(QIODevice::WriteOnly) || !QDir(folder.path()).mkdir(QStringLiteral("tmp")))
        return result;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(reportVariable), report);
    environment.insert(QStringLiteral("TMPDIR"), temp);
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(function)});
    // Only a bound on a hang; the sanitizer build takes a few seconds.
    result.ended = process.waitForFinished(60000);
    if (!result.ended) {
        process.kill();
        process.waitForFinished();
    }
    result.status = process.exitStatus();
    result.exitCode = process.exitCode();
    result.output = process.readAll();
    QFile file(report);
    if (file.open(QIODevice::ReadOnly))
        result.steps = file.readAll().split('\n');
    if (!result.steps.isEmpty() && result.steps.back().isEmpty())
        result.steps.removeLast();
    return result;
}

} // namespace child
