// SPDX-License-Identifier: GPL-3.0-or-later
// A fetched course part and variables file as the scanners read them, looking for the course
// files to fetch; missing list files are "fetched" on the spot. Input, NUL-separated: the part,
// then optionally the variables file, then optionally the body every fetch delivers (without it
// every fetch fails, as with a server that lost the files).
#include "../tests/common/sequentialdevice.h"
#include "coursescanner.h"
#include "fuzzsupport.h"
#include "kestpaths.h"
#include "kestxml.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    kestFuzz::initialise(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString courseFolder = kestFuzz::scratchFolder() + QStringLiteral("/course/");
    static const QString address = QStringLiteral("http://kestor:lesson@127.0.0.1:9/tavelo/english/tavelo.avx");
    const QList<QByteArray> parts = kestFuzz::sections(data, size, 3);
    QDir(courseFolder).removeRecursively();
    const QString partFile = courseFolder + QStringLiteral("tavelo.avx");
    kestFuzz::writeFile(partFile, parts.first());
    const QString variablesFile = courseFolder + QStringLiteral("variables_win.txt");
    if (parts.size() > 1)
        kestFuzz::writeFile(variablesFile, parts.at(1));

    // The plain reader may only accept what the stream reader accepts, laid out alike.
    QByteArray part = parts.first();
    QBuffer seekable(&part);
    SequentialDevice sequential(part);
    seekable.open(QIODevice::ReadOnly);
    QString plain;
    QString streamed;
    const bool plainRead = kestXml::serialise(&seekable, plain);
    if (plainRead != kestXml::serialise(&sequential, streamed) || plain != streamed) {
        std::fprintf(stderr, "the plain reader and the stream reader disagree on the part\n");
        std::abort();
    }

    // Each missing file is worth one download per scan: a scan that asks for the same name again
    // multiplies the downloads of a start (a comma list of n names cost n * (n - 1)).
    QSet<QString> fetched;
    CourseScanner scanner([&](const QString &folder, const QString &name, const QString &) {
        if (fetched.contains(name)) {
            std::fprintf(stderr, "scanner fetched \"%s\" twice in one scan\n", qPrintable(name));
            std::abort();
        }
        fetched.insert(name);
        const QString target = kestCoursePath::inside(folder, name);
        if (parts.size() < 3 || target.isEmpty())
            return false;
        QDir().mkpath(QFileInfo(target).path());
        QFile file(target);
        return file.open(QIODevice::WriteOnly) && file.write(parts.at(2)) == parts.at(2).size();
    });

    QStringList list;
    scanner.collectVariableFileReferences(variablesFile, QStringLiteral("/variables_win.txt"), list, address);
    fetched.clear();
    scanner.collectProjectReferences(list, partFile, courseFolder, address);
    return 0;
}
