#pragma once

#include "data/FbApi.h"

#include <QStringList>
#include <QVariant>

#include <vector>

// Reading a statement's output message: its layout and each column's value.
namespace db {

// Firebird's character set ids the layer sends and reads.
constexpr unsigned kCharsetOctets = 1;
constexpr unsigned kCharsetWin1252 = 53;

// How one output column is laid out in the row message.
struct OutputColumn
{
    unsigned type;
    unsigned offset;
    unsigned nullOffset;
    unsigned length;
    int scale;
    unsigned charset;
    int subType;
};

enum class Blobs
{
    Read,    // every blob is read into the row
    Deferred // a binary blob stays an id until asked for
};

// A binary blob (a photograph): with Blobs::Deferred its value is a BlobId.
bool isBinaryBlob(const OutputColumn& c);

// One column's value from a row message; text in Windows-1252 comes back as Unicode.
QVariant readColumn(const OutputColumn& c, const unsigned char* row, Firebird::IAttachment* att,
                    Firebird::ITransaction* tra, Blobs blobs);

// Column layouts and result names of a prepared statement's output.
struct Described
{
    Ref<Firebird::IMessageMetadata> meta;
    std::vector<OutputColumn> columns;
    QStringList names;
};

Described describeOutput(Firebird::IStatement* statement);

} // namespace db
