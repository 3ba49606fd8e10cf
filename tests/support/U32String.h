#pragma once
// Decoded alarm texts are std::u32string; this lets QCOMPARE print both sides when they
// differ, with characters beyond ASCII escaped.
#include <QString>
#include <QTest>

#include <string>

namespace QTest {
template <>
inline char* toString(const std::u32string& text)
{
    return toString(QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size())));
}
} // namespace QTest
