#pragma once

#include <QString>

namespace exports {

// A file written under a temporary name beside its final path and renamed over it once
// complete, so a reader never finds it half-written; destroyed uncommitted, the
// temporary file is removed.
class PendingFile
{
public:
    explicit PendingFile(const QString& finalPath);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    const QString& temporaryPath() const { return m_temporary; }
    const QString& finalPath() const { return m_final; }
    // Renames the temporary file over the final path.
    void commit();

private:
    QString m_final;
    QString m_temporary;
    bool m_committed = false;
};

} // namespace exports
