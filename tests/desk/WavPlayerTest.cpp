/*
 * Writes a short silent WAV and a corrupt one into a temporary folder, then checks that
 * playWavAndWait returns true only when the good file plays through the named sink, and false for
 * a corrupt file, a missing file or an unknown sink, each within five seconds.
 */
#include "desk/WavPlayer.h"

#include <QDataStream>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;

// A short mono 8 kHz 16-bit PCM file of silence.
QByteArray silentWav(int samples)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    // Two bytes per 16-bit mono sample: 800 samples give 1600 data bytes and a RIFF size of 36 +
    // 1600 = 1636.
    const quint32 data = quint32(samples) * 2;
    out.writeRawData("RIFF", 4);
    out << quint32(36 + data);
    out.writeRawData("WAVEfmt ", 8);
    // PCM format 1, one channel, 8000 Hz, byte rate 8000 × 2 = 16000, block align 2, 16 bits.
    out << quint32(16) << quint16(1) << quint16(1) << quint32(8000) << quint32(16000) << quint16(2)
        << quint16(16);
    out.writeRawData("data", 4);
    out << data;
    bytes.append(QByteArray(int(data), '\0'));
    return bytes;
}

TEST(WavPlayerTest, PlaysToTheEndOrGivesUpWithoutHanging)
{
    QTemporaryDir dir;
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    const QString good = write(QStringLiteral("ok.wav"), silentWav(800));
    const QString broken = write(QStringLiteral("broken.wav"), QByteArray("RIFF....WAVEjunk", 16));

    EXPECT_TRUE(playWavAndWait(good, 5s, "fakesink"));
    EXPECT_FALSE(playWavAndWait(broken, 5s, "fakesink"));
    EXPECT_FALSE(playWavAndWait(dir.filePath(QStringLiteral("missing.wav")), 5s, "fakesink"));
    EXPECT_FALSE(playWavAndWait(good, 5s, "no-such-sink-element"));
}

} // namespace
