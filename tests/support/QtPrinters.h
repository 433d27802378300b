#pragma once
// Readable GoogleTest failure output for Qt's text and byte types: QString as its UTF-8 text,
// QByteArray as text with every byte outside printable ASCII escaped ("RIFF$\x00\x00\x00").
// Without these the framework prints both as lists of elements, one line per character.
//
// The framework finds PrintTo through the argument's namespace, which for Qt types is the global
// one. A printer must read the same in every file of one test executable, or the executable
// holds two different instantiations of the framework's printer template; so the test build
// includes this header in every test file (see harlune_test in cmake/Harlune.cmake), and no test
// defines a printer of its own for these types.

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <ostream>

inline void PrintTo(const QString& value, std::ostream* out) {
    *out << '"' << value.toStdString() << '"';
}

inline void PrintTo(const QByteArray& value, std::ostream* out) {
    *out << '"';
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '"' || byte == '\\') {
            *out << '\\' << c;
        } else if (byte >= 0x20 && byte < 0x7F) {
            *out << c;
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            *out << escaped;
        }
    }
    *out << '"';
}
