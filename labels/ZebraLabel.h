#pragma once

#include <QByteArray>
#include <QString>

// The visitor's identification label in ZPL II: a pure builder of the printer's bytes.
// LabelDestination delivers them.
struct ZebraLabel
{
    // Taken from the desk as shown; the builder trims what the label trims.
    QString nome;
    QString docto;
    QString localidade;
    QString data; // the desk's date, already in the short date format
    // "^CI27" after the two "^XA" lines: the printer reads the bytes as Windows-1252 and
    // prints accents as typed (it starts in its own code page, which prints them wrong).
    bool ci27 = true;

    // The command lines (26, or 25 without ^CI27), each ended by CR LF, in Windows-1252.
    // Text fields: control characters print as blanks; a name, document or locality
    // wider than its place is drawn narrower, down to a legible width, and cut where it
    // still does not fit; "^" and "~" go hex-escaped under ^FH. The barcode carries the
    // untrimmed document so that it scans back as typed (see barcodeData in the source);
    // a document too long for it at the usual bar width gets narrower bars (^BY).
    // Throws std::runtime_error when a character has no Windows-1252 byte, or when the
    // barcode would not fit in the frame even with bars one dot wide.
    QByteArray bytes() const;
};
