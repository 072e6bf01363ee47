/*
 * Reserves a new temporary file beside the final path when constructed. commit then renames it
 * over that path, or the destructor deletes it. The file is only created and closed here; the
 * writers open temporaryPath themselves.
 */
#include "exports/PendingFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace exports {

namespace {

std::runtime_error failure(const QString& text)
{
    return std::runtime_error(text.toStdString());
}

} // namespace

PendingFile::PendingFile(const QString& finalPath) : m_final(QFileInfo(finalPath).absoluteFilePath())
{
    const QFileInfo target(m_final);
    if (target.isDir())
        throw failure(QStringLiteral("\"%1\" é uma pasta; escolha um nome de arquivo.").arg(m_final));
    // Created new with the usual permissions (0666 less the umask), never over a file
    // that is there.
    for (int attempt = 0; attempt < 16; ++attempt) {
        // Names take the form .<target name>.<8 hex digits>.tmp in the target's own folder, so the
        // later rename stays within one file system.
        const QString name = QStringLiteral(".%1.%2.tmp")
                                 .arg(target.fileName())
                                 .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        QFile file(target.dir().filePath(name));
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            m_temporary = file.fileName();
            return;
        }
        // An existing file means the random name clashed, so another name is tried. Any other open
        // failure, such as a folder without write access, throws at once.
        if (file.exists())
            continue;
        throw failure(QStringLiteral("Não foi possível criar o arquivo na pasta \"%1\": %2")
                          .arg(target.absolutePath(), file.errorString()));
    }
    throw failure(QStringLiteral("Não foi possível criar um arquivo temporário na pasta \"%1\".")
                      .arg(target.absolutePath()));
}

PendingFile::~PendingFile()
{
    if (!m_committed && !m_temporary.isEmpty())
        QFile::remove(m_temporary);
}

void PendingFile::commit()
{
    // rename() replaces an existing file at once: the old one stays whole until then.
    if (std::rename(QFile::encodeName(m_temporary).constData(), QFile::encodeName(m_final).constData()) !=
        0) {
        // errno is copied at once, before building the message can change it.
        const int error = errno;
        throw failure(QStringLiteral("Não foi possível gravar \"%1\": %2")
                          .arg(m_final, QString::fromLocal8Bit(std::strerror(error))));
    }
    m_committed = true;
}

} // namespace exports
