// Writes the window icon as a Windows .ico (the picture the .exe files carry): tm48icon out.ico.
// Each size is stored as a PNG, which every Windows since Vista reads.
#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QtEndian>

#include "AppIcon.h"

namespace {

constexpr int kSizes[] = {16, 24, 32, 48, 64, 128, 256};
constexpr int kHeaderBytes = 6;
constexpr int kEntryBytes = 16;
constexpr quint16 kIconType = 1;
constexpr quint16 kPlanes = 1;
constexpr quint16 kBitsPerPixel = 32;
constexpr int kLargestByteSize = 256;  // stored as 0 in the entry's one-byte width and height

void putLe16(QByteArray& out, quint16 value) {
    const quint16 le = qToLittleEndian(value);
    out.append(reinterpret_cast<const char*>(&le), sizeof le);
}

void putLe32(QByteArray& out, quint32 value) {
    const quint32 le = qToLittleEndian(value);
    out.append(reinterpret_cast<const char*>(&le), sizeof le);
}

QByteArray png(int size) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    AppIcon::iconPixmap(size).toImage().save(&buffer, "PNG");
    return data;
}

}  // namespace

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    if (argc != 2) return 2;
    QList<QByteArray> images;
    for (int size : kSizes) images.append(png(size));

    QByteArray ico;
    putLe16(ico, 0);
    putLe16(ico, kIconType);
    putLe16(ico, quint16(images.size()));
    quint32 offset = kHeaderBytes + kEntryBytes * quint32(images.size());
    for (qsizetype i = 0; i < images.size(); ++i) {
        const int size = kSizes[i] == kLargestByteSize ? 0 : kSizes[i];
        ico.append(char(size));
        ico.append(char(size));
        ico.append(char(0));  // no palette
        ico.append(char(0));
        putLe16(ico, kPlanes);
        putLe16(ico, kBitsPerPixel);
        putLe32(ico, quint32(images[i].size()));
        putLe32(ico, offset);
        offset += quint32(images[i].size());
    }
    for (const QByteArray& image : images) ico.append(image);

    QFile out(QString::fromLocal8Bit(argv[1]));
    return out.open(QIODevice::WriteOnly) && out.write(ico) == ico.size() ? 0 : 1;
}
