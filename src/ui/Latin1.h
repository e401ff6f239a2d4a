// The program's text holds one byte per character; widgets hold QStrings. Every byte 0..255
// crosses here and back unchanged.
#pragma once

#include <QByteArray>
#include <QString>

#include <string>

namespace ui {

inline QString toQt(const std::string& text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string fromQt(const QString& text) {
    const QByteArray bytes = text.toLatin1();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

} // namespace ui
