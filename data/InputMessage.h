#pragma once

#include "data/FbApi.h"

#include <QByteArray>
#include <QVariant>

#include <vector>

namespace db {

// A statement's input message, laid out for the values we have: the engine converts to
// the parameters' own types, so a string parameter has exactly the string's length.
class InputMessage
{
public:
    InputMessage(Firebird::IStatement* statement, const std::vector<QVariant>& inputs);
    // Writes the values, blobs first, on the session's thread with its handles.
    void fill(Firebird::IAttachment* att, Firebird::ITransaction* tra, const std::vector<QVariant>& inputs);

    Firebird::IMessageMetadata* meta() const { return m_meta.get(); }
    void* buffer() { return m_buffer.empty() ? nullptr : m_buffer.data(); }

private:
    Ref<Firebird::IMessageMetadata> m_meta;
    std::vector<QByteArray> m_text;
    std::vector<unsigned char> m_buffer;
};

} // namespace db
