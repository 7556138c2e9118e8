// Reads a zip file (an ODF document) entry by entry, with minizip.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <unzip.h>

namespace rc::testing {

struct ZipEntry
{
    QString name;
    int method = 0; // 0 stored, 8 deflated
    QByteArray data;
};

// Every entry in file order; empty when the file is not a readable zip.
inline QList<ZipEntry> zipEntries(const QString& path)
{
    QList<ZipEntry> entries;
    unzFile zip = unzOpen(QFile::encodeName(path).constData());
    if (!zip)
        return entries;
    for (int r = unzGoToFirstFile(zip); r == UNZ_OK; r = unzGoToNextFile(zip)) {
        unz_file_info info{};
        char name[512] = {};
        if (unzGetCurrentFileInfo(zip, &info, name, sizeof name - 1, nullptr, 0, nullptr, 0) != UNZ_OK ||
            unzOpenCurrentFile(zip) != UNZ_OK)
            break;
        ZipEntry entry;
        entry.name = QString::fromUtf8(name);
        entry.method = int(info.compression_method);
        entry.data.resize(qsizetype(info.uncompressed_size));
        const int read = unzReadCurrentFile(zip, entry.data.data(), unsigned(entry.data.size()));
        const bool crcOk = unzCloseCurrentFile(zip) == UNZ_OK;
        if (read != entry.data.size() || !crcOk)
            break;
        entries.append(entry);
    }
    unzClose(zip);
    return entries;
}

// The text of one member of a zip file; empty when it has none of that name.
inline QString zipMember(const QString& zip, const QString& member)
{
    for (const ZipEntry& e : zipEntries(zip))
        if (e.name == member)
            return QString::fromUtf8(e.data);
    return {};
}

} // namespace rc::testing
