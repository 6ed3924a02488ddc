// stderrcapture.h: sends the process's stderr to a file for the audio tests, which must find it empty.
#pragma once

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <unistd.h>

class StderrCapture {
public:
    // False when the file cannot be made; stderr is then left as it was.
    bool start(const QString& path)
    {
        path_ = path;
        const int capture = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (capture < 0)
            return false;
        saved_ = ::dup(2);
        ::dup2(capture, 2);
        ::close(capture);
        return true;
    }

    QByteArray text() const
    {
        ::fsync(2);
        QFile file(path_);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(capture lost)");
    }

    // What was printed, with stderr back where it was.
    QByteArray stop()
    {
        const QByteArray printed = text();
        if (saved_ >= 0) {
            ::dup2(saved_, 2);
            ::close(saved_);
            saved_ = -1;
        }
        return printed;
    }

private:
    QString path_;
    int saved_ = -1;
};
